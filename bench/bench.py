#!/usr/bin/env python3
"""Times Kelvo against the tools a user would run instead, on one corpus, in one run.

Rounds are interleaved: each round runs every command of a workload once, each on a fresh copy
of the workload's set, in an order that rotates from round to round. Every run is checked
against the corpus manifest: an archive counts as unpacked only when its directory holds exactly
the files it was packed from, byte for byte. A Kelvo run that unpacks anything wrongly is a
failure, not a time. Shell loops time each archive; when a peer fails some archives its time is
that of the archives it unpacked, its failures are counted apart, and its ratio is taken per
archive. Ratios are Kelvo/peer per round (below 1: Kelvo is faster), reported as min and median.

Peak resident memory comes from wait4's rusage; since that of a parent covers its waited-for
children, Kelvo's own peak is taken from runs whose archivers are no-op programs, and the
archivers' from runs of the installed archivers on the archives directly.
"""

import argparse
import csv
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ARCHIVE_EXTS = (".zip", ".lzh", ".arj", ".arc", ".pak", ".zoo")
ARCHIVER_NAMES = ["PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PKXARC.COM", "PAK.EXE", "ZOO.EXE"]


# Bash's own mkdir (the bash-builtins package), where it is installed: a loop that must make
# each archive's directory then starts no process for it, as unzip -d starts none.
MKDIR_BUILTIN = "/usr/lib/bash/mkdir"


def loop(body, pattern="*.*"):
    """A shell loop over the archives; $f is the archive, $d its directory; body sets $rc to its
    status. Each archive's status and start and end times go to $BENCH_TIMES."""
    enable = ("enable -f %s mkdir; " % MKDIR_BUILTIN) if os.path.exists(MKDIR_BUILTIN) else ""
    return ('%sfor f in %s; do d="${f%%.*}"; s=$EPOCHREALTIME; %s; '
            'echo "$f $rc $s $EPOCHREALTIME" >>"$BENCH_TIMES"; done' % (enable, pattern, body))


def in_directory(command):
    """command run inside the archive's directory, made first, without a subshell."""
    return 'mkdir "$d" && cd "$d" && { %s; rc=$?; cd ..; } || rc=$?' % command


# What each peer runs per archive. unzip, 7z, lhasa, arj and unar make the destination
# themselves; bsdtar needs it made; arc and nomarch unpack into the current directory only.
PEERS = {
    "unzip": loop('unzip -q -d "$d" "$f"; rc=$?'),
    "bsdtar": loop('mkdir "$d" && bsdtar -x -f "$f" -C "$d"; rc=$?'),
    "7z": loop('7z x -y -bso0 -bsp0 -o"$d" "$f"; rc=$?'),
    "lhasa": loop('lhasa -xqw="$d" "$f"; rc=$?'),
    "arj": loop('arj x -y -i "$f" "$d/" >/dev/null; rc=$?'),
    "arc": loop(in_directory('arc x "../$f" >/dev/null')),
    "nomarch": loop(in_directory('nomarch "../$f" >/dev/null')),
    "unar": loop('unar -q -D -f -o "$d" "$f"; rc=$?'),
    "dtrx": "dtrx -n -q *.*",
}

# The parallel series: as many unpackers at once as kelvo's default would run. unzip and PKUNZIP
# are started by xargs itself; the other archivers through a shell that picks the one the
# archive's extension calls for (ZOO in the archive's directory).
PARALLEL = min(os.cpu_count() or 1, 8)
XARGS = {
    "xargs unzip": 'for f in *.ZIP; do printf "%%s\\0%%s\\0" "${f%%.*}" "$f"; done | '
                   'xargs -0 -n2 -P%d unzip -qq -d' % PARALLEL,
    "xargs PKUNZIP": 'for f in *.ZIP; do printf "%%s\\0%%s/\\0" "$f" "${f%%.*}"; done | '
                     'xargs -0 -n2 -P%d PKUNZIP.EXE >/dev/null' % PARALLEL,
    "xargs ours": 'printf "%%s\\0" *.* | xargs -0 -n1 -P%d bash -c \''
                  'f=$0; d=${f%%.*}; case ${f##*.} in '
                  'ZIP) exec PKUNZIP.EXE "$f" "$d/";; LZH) exec LHA.EXE E "$f" "$d/";; '
                  'ARJ) exec ARJ.EXE E "$f" "$d/";; ARC) exec PKXARC.COM "$f" "$d/";; '
                  'PAK) exec PAK.EXE E "$f" "$d/";; '
                  'ZOO) mkdir "$d" && cd "$d" && exec ZOO.EXE -extract "../$f";; esac\' '
                  '>/dev/null' % PARALLEL,
}


class Workload:
    def __init__(self, name, word, peers, best_of=None, floor_mbs=None, corpus_set=None,
                 jobs=None):
        self.name = name
        self.word = word
        self.peers = peers
        # The peers whose best a target compares Kelvo with (default: all but the floor).
        self.best_of = best_of or [p for p in peers if p != "floor"]
        self.floor_mbs = floor_mbs
        self.set = corpus_set or name  # the corpus set it runs on
        # KELVO_JOBS values run beside kelvo's default (the variable unset).
        self.jobs = jobs or []


def kelvo_label(w, jobs=None):
    return "kelvo %s" % w.word + (" KELVO_JOBS=%s" % jobs if jobs else "")


# The sets of real files: name, kelvo's word, peers.
REAL = [("real-zip", "-Z", ["bsdtar", "7z", "unzip"]),
        ("real-lh5", "-X", ["bsdtar", "7z", "lhasa"]),
        ("real-lh7", "-X", ["bsdtar", "7z", "lhasa"]),
        ("real-arj1", "-X", ["7z", "arj"]),
        ("real-arj4", "-X", ["7z", "arj"]),
        ("real-arc", "-X", ["arc", "nomarch"]),
        ("real-pak", "-X", ["arc", "nomarch"]),
        ("real-zoo-lh5", "-X", ["unar"]),
        ("real-zoo-lzw", "-X", ["unar"])]

# The real-data sets whose decoding is held to the floor of creating their files.
FLOOR_TARGET = {"real-zip", "real-lh5", "real-lh7", "real-arj1", "real-arj4", "real-arc"}


def workloads(manifest):
    floor = ["floor"] if manifest.get("floor") else []
    w = []
    for name in sorted((k for k in manifest if k.startswith("scale-")),
                       key=lambda k: int(k.split("-")[1])):
        w.append(Workload(name, "-Z", ["unzip"]))
    w.append(Workload("many", "-Z", ["unzip"] + floor))
    w.append(Workload("mixed", "-X", ["unar"] + (["dtrx"] if shutil.which("dtrx") else []),
                      best_of=["unar"]))
    large = [("large-zip", "-Z", ["bsdtar", "7z", "unzip"], None),
             ("large-lh5", "-X", ["bsdtar", "7z", "lhasa"], None),
             ("large-lh7", "-X", ["bsdtar", "7z", "lhasa"], None),
             ("large-arj1", "-X", ["7z", "arj"], None),
             ("large-arj4", "-X", ["7z", "arj"], None),
             ("large-arc", "-X", ["arc", "nomarch"], 300),
             ("large-zoo-lh5", "-X", ["unar"], None),
             ("large-zoo-lzw", "-X", ["unar"], 300)]
    for name, word, peers, floor_mbs in large:
        if name in manifest:
            w.append(Workload(name, word, peers + floor, floor_mbs=floor_mbs))
    for name, word, peers in REAL:
        if name in manifest:
            w.append(Workload(name, word, peers + floor))
    w.append(Workload("nest", "-X", []))
    # The parallel series: kelvo at one, four and eight jobs and at its default, against as
    # many unzip or archivers run at once by xargs.
    biggest = max((k for k in manifest if k.startswith("scale-")),
                  key=lambda k: int(k.split("-")[1]), default=None)
    if biggest:
        w.append(Workload("parallel-" + biggest[6:], "-Z", ["xargs unzip", "xargs PKUNZIP"],
                          corpus_set=biggest, jobs=["1", "4", "8"]))
    if "real-all" in manifest:
        w.append(Workload("parallel-real", "-X", ["xargs ours"], corpus_set="real-all",
                          jobs=["1", "4", "8"]))
    return w


def file_digest(path):
    h = hashlib.md5()
    size = 0
    with open(path, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b:
                break
            h.update(b)
            size += len(b)
    return [size, h.hexdigest()]


def unpacked_right(work, expected):
    """Names of the archives whose directory holds exactly what they were packed from. Archives
    left inside a directory (a nested level not unpacked) are not counted as extra files; their
    contents are missing all the same."""
    good = set()
    for name, tree in expected.items():
        root = os.path.join(work, name)
        got = {}
        for d, _, fs in os.walk(root):
            for f in fs:
                rel = os.path.relpath(os.path.join(d, f), root).lower()
                if rel in tree:
                    got[rel] = file_digest(os.path.join(d, f))
                elif not rel.endswith(ARCHIVE_EXTS):
                    got[rel] = None
        if got == tree:
            good.add(name)
    return good


def run_timed(argv, cwd, env, log):
    """Runs argv in cwd under GNU time; returns wall seconds, exit code and peak resident KB (of
    the process and its waited-for descendants). GNU time stands between so that the peak does
    not start from this script's own size, which a child keeps across exec."""
    mem = log + ".rss"
    with open(log, "ab") as out:
        start = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", mem, "--"] + argv, cwd=cwd,
                           env=env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT)
        elapsed = time.perf_counter() - start
    with open(mem) as f:
        peak = int(f.read().split()[-1])
    os.remove(mem)
    return elapsed, r.returncode, peak


def fresh_copy(corpus, workload, scratch):
    work = os.path.join(scratch, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    dest = os.path.join(work, workload)
    subprocess.run(["cp", "-a", os.path.join(corpus, workload), dest], check=True)
    # Only this file system: a global sync would wait for every build on a shared machine.
    subprocess.run(["sync", "-f", dest], check=True)
    return dest


class Run:
    """One command's run: the time counted, over how many archives, and what went wrong."""

    def __init__(self, seconds, counted, archives, failed, crashed, peak_kb, log, status,
                 elapsed):
        self.seconds = seconds
        self.elapsed = elapsed  # the whole run, failures and all
        self.log = log  # what it wrote, standard output and errors together
        self.status = status
        self.counted = counted
        self.archives = archives
        self.failed = failed
        self.crashed = crashed
        self.peak_kb = peak_kb

    def per_archive(self):
        return self.seconds / self.counted if self.counted else None


def run_command(label, argv, w, corpus, manifest, scratch, results, env, round_no):
    workload = w.name
    expected = manifest[w.set]
    work = fresh_copy(corpus, w.set, scratch)
    times_file = os.path.join(scratch, "times.txt")
    if os.path.exists(times_file):
        os.remove(times_file)
    env = dict(env)
    env["BENCH_TIMES"] = times_file
    base = os.path.join(results, "logs", "%s.%s.%d" % (workload, label.replace(" ", "_"),
                                                       round_no))
    elapsed, code, peak = run_timed(argv, work, env, base + ".log")
    good = unpacked_right(work, expected)
    shutil.rmtree(os.path.dirname(work))
    per = {}
    if os.path.exists(times_file):
        with open(times_file) as f:
            for line in f:
                name, status, start, end = line.split()
                per[os.path.splitext(name)[0]] = (int(status), float(end) - float(start))
    bad = sorted(set(expected) - good)
    with open(base + ".failed", "w") as f:
        f.write("".join("%s%s\n" % (n, " exit %d" % per[n][0] if n in per else "")
                        for n in bad))
    crashed = sum(1 for s, _ in per.values() if s >= 128) or (1 if code >= 128 else 0)
    seconds, counted = elapsed, len(expected)
    if label == "floor":
        # Its own time: that of creating the files, not of reading them in first.
        seconds = sum(t for _, t in per.values())
    elif bad and per:
        # A peer's quick failures are no work done: count the archives it unpacked.
        seconds = sum(t for n, (_, t) in per.items() if n in good)
        counted = len(good)
    return Run(seconds, counted, len(expected), len(bad), crashed, peak, base + ".log", code,
               elapsed)


def rotate(items, by):
    by %= len(items)
    return items[by:] + items[:by]


def time_workloads(all_w, kelvo, floor, corpus, manifest, scratch, results, rounds, env_plain,
                   env_kelvo):
    """{workload: {command: [Run per round]}}, the rounds interleaved, and the 1-minute load
    average at the start and end of every round."""
    runs = {w.name: {} for w in all_w}
    load = []
    for r in range(rounds):
        load.append(os.getloadavg()[0])
        for w in all_w:
            commands = [(kelvo_label(w), [kelvo, w.word], env_kelvo)]
            for jobs in w.jobs:
                env = dict(env_kelvo)
                env["KELVO_JOBS"] = jobs
                commands.append((kelvo_label(w, jobs), [kelvo, w.word], env))
            for p in w.peers:
                if p == "floor":
                    source = os.path.join(corpus, "floor", manifest["floor"][w.set])
                    commands.append((p, [floor, source, next(iter(manifest[w.set]))],
                                     env_plain))
                elif p in XARGS:
                    commands.append((p, ["bash", "-c", XARGS[p]], env_kelvo))
                else:
                    commands.append((p, ["bash", "-c", PEERS[p]], env_plain))
            for label, argv, env in rotate(commands, r):
                run = run_command(label, argv, w, corpus, manifest, scratch, results, env,
                                  r + 1)
                runs[w.name].setdefault(label, []).append(run)
            line = ", ".join("%s %.3f s%s" % (label, rs[-1].seconds,
                                              " (%d failed)" % rs[-1].failed
                                              if rs[-1].failed else "")
                             for label, rs in runs[w.name].items())
            print("  round %d %-14s %s" % (r + 1, w.name, line), flush=True)
        load.append(os.getloadavg()[0])
    return runs, load


def stub_bin(scratch):
    """A directory of no-op archivers, so that a run's peak memory is Kelvo's own."""
    d = os.path.join(scratch, "stub-bin")
    os.makedirs(d, exist_ok=True)
    true = shutil.which("true")
    for name in ARCHIVER_NAMES:
        path = os.path.join(d, name)
        if not os.path.exists(path):
            os.symlink(true, path)
    return d


def first_archive(corpus, workload, ext):
    names = sorted(n for n in os.listdir(os.path.join(corpus, workload))
                   if n.upper().endswith(ext))
    return names[0] if names else None


def memory_directory(scratch, n):
    """A directory of n small ZIPs for a memory point: links to one archive (copies where the
    file system allows no more links), since no-op archivers never read them."""
    work = os.path.join(scratch, "work", "memory-%d" % n)
    os.makedirs(work)
    first = os.path.join(work, "S%05d.ZIP" % 1)
    with zipfile.ZipFile(first, "w") as z:
        z.writestr("README.TXT", "a small archive\n")
    for i in range(2, n + 1):
        name = os.path.join(work, "S%05d.ZIP" % i)
        try:
            os.link(first, name)
        except OSError:
            shutil.copyfile(first, name)
    return work


def measure_memory(all_w, kelvo, bindir, corpus, scratch, results, env_plain, memory_sizes):
    """Peak resident KB: Kelvo alone (no-op archivers) on every set and on directories of
    memory_sizes small ZIPs, each archiver directly on the large archives, the many-member ZIP
    and one archive of each kind."""
    rows = []
    stub_env = dict(env_plain)
    stub_env["PATH"] = stub_bin(scratch) + ":" + env_plain["PATH"]
    log = os.path.join(results, "logs", "memory.log")
    for w in all_w:
        if w.name.startswith("parallel-"):
            continue  # the same sets as others, at the same default jobs
        work = fresh_copy(corpus, w.set, scratch)
        _, code, peak = run_timed([kelvo, w.word], work, stub_env, log)
        rows.append(("kelvo %s on %s, no-op archivers" % (w.word, w.name), "kelvo", peak, code))
        shutil.rmtree(os.path.dirname(work))
    for n in memory_sizes:
        work = memory_directory(scratch, n)
        _, code, peak = run_timed([kelvo, "-Z"], work, stub_env, log)
        rows.append(("kelvo -Z on memory-%d, no-op archivers" % n, "kelvo", peak, code))
        shutil.rmtree(os.path.dirname(work))
    direct = [("large-zip", ".ZIP", ["PKUNZIP.EXE", "{a}", "OUT/"]),
              ("many", ".ZIP", ["PKUNZIP.EXE", "{a}", "OUT/"]),
              ("large-lh5", ".LZH", ["LHA.EXE", "E", "{a}", "OUT/"]),
              ("large-lh7", ".LZH", ["LHA.EXE", "E", "{a}", "OUT/"]),
              ("large-arj1", ".ARJ", ["ARJ.EXE", "E", "{a}", "OUT/"]),
              ("large-arj4", ".ARJ", ["ARJ.EXE", "E", "{a}", "OUT/"]),
              ("large-arc", ".ARC", ["PKXARC.COM", "{a}", "OUT/"]),
              ("large-arc", ".ARC", ["PAK.EXE", "E", "{a}", "OUT/"]),
              ("mixed", ".PAK", ["PAK.EXE", "E", "{a}", "OUT/"]),
              ("large-zoo-lh5", ".ZOO", ["ZOO.EXE", "-extract", "{a}"]),
              ("large-zoo-lzw", ".ZOO", ["ZOO.EXE", "-extract", "{a}"])]
    names = {w.name for w in all_w}
    for workload, ext, argv in direct:
        if workload not in names:
            continue
        archive = first_archive(corpus, workload, ext)
        work = fresh_copy(corpus, workload, scratch)
        os.makedirs(os.path.join(work, "OUT"))
        args = [a.replace("{a}", archive) for a in argv]
        elapsed, code, peak = run_timed([os.path.join(bindir, args[0])] + args[1:], work,
                                        env_plain, log)
        rows.append(("%s on %s, %.3f s" % (" ".join(args), workload, elapsed), "archiver", peak,
                     code))
        shutil.rmtree(os.path.dirname(work))
    return rows


def read_startup(path):
    """Rows of bench/startup.sh's CSV: command ("PKUNZIP static"), median_ms, fastest_ms, faults,
    peer, ratio, failed."""
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        return list(csv.DictReader(f))


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratios(kelvo_runs, peer_runs):
    """Kelvo/peer per round, per archive; None where Kelvo failed or the peer unpacked
    nothing."""
    out = []
    for k, p in zip(kelvo_runs, peer_runs):
        if k.failed or not p.counted:
            out.append(None)
        else:
            out.append(k.per_archive() / p.per_archive())
    return out


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, value, target, ok, note=""):
        self.rows.append((what, value, target, "PASS" if ok else "MISS", note))

    def text(self):
        width = max(len(r[0]) for r in self.rows)
        vwidth = max(len(r[1]) for r in self.rows)
        twidth = max(len(r[2]) for r in self.rows)
        out = []
        for what, value, target, verdict, note in self.rows:
            out.append("%-*s  %-*s  %-*s  %s%s" % (width, what, vwidth, value, twidth, target,
                                                   verdict, "  " + note if note else ""))
        return "\n".join(out)


def fmt_ratio(rs):
    good = [r for r in rs if r is not None]
    if not good:
        return "-"
    digits = 3 if min(good) < 0.1 else 2
    return "%.*f (min %.*f)" % (digits, statistics.median(good), digits, min(good))


def same_output(runs, reference):
    """The rounds in which a run wrote other bytes or ended with another status than the
    reference run of that round."""
    differ = []
    for i, (r, ref) in enumerate(zip(runs, reference)):
        with open(r.log, "rb") as a, open(ref.log, "rb") as b:
            if a.read() != b.read() or r.status != ref.status:
                differ.append(i + 1)
    return differ


def parallel_rows(t, w, wruns):
    """Kelvo at its default jobs against KELVO_JOBS=1 and against the xargs runs; every run's
    output against that of KELVO_JOBS=1 in the same round."""
    default = wruns[kelvo_label(w)]
    one = wruns[kelvo_label(w, "1")]
    # Default jobs against one job, and on the small ZIPs against unzip run by xargs.
    goals = {"1": 0.25 if w.name == "parallel-real" else 0.40, "xargs unzip": 1.00}
    for versus, vruns in [("1", one)] + [(j, wruns[kelvo_label(w, j)]) for j in w.jobs[1:]] + \
            [(p, wruns[p]) for p in w.peers]:
        what = "%s: kelvo %s (default jobs) / %s" % (
            w.name, w.word, "KELVO_JOBS=" + versus if versus in w.jobs else versus)
        rs = ratios(default, vruns)
        good = [r for r in rs if r is not None]
        note = "kelvo %.3f s, %.3f s" % (med(r.seconds for r in default),
                                         med(r.seconds for r in vruns))
        goal = goals.get(versus)
        if goal is None:
            t.rows.append((what, fmt_ratio(rs), "", "", note))
        else:
            t.add(what, fmt_ratio(rs), "<= %.2f" % goal,
                  bool(good) and statistics.median(good) <= goal, note)
    differ = {label: same_output(rs, one) for label, rs in wruns.items()
              if label.startswith("kelvo") and rs is not one}
    bad = ["%s in round %s" % (label, ",".join(map(str, d))) for label, d in differ.items() if d]
    t.add("%s: output as with KELVO_JOBS=1" % w.name, "%d runs differ" % len(bad), "0",
          not bad, "; ".join(bad))


def judge(all_w, runs, manifest, memory, startup, startup_kind, load):
    t = Table()
    kelvo_failed = []
    scale = [w for w in all_w if w.name.startswith("scale-")]
    for w in all_w:
        for label, kruns in runs[w.name].items():
            if label.startswith("kelvo") and any(r.failed for r in kruns):
                kelvo_failed.append("%s, %s (%d of %d archives in a round)" %
                                    (w.name, label, max(r.failed for r in kruns),
                                     kruns[0].archives))
    for w in scale:
        kruns = runs[w.name]["kelvo -Z"]
        rs = ratios(kruns, runs[w.name]["unzip"])
        good = [r for r in rs if r is not None]
        kms = med(r.per_archive() for r in kruns)
        ums = med(r.per_archive() for r in runs[w.name]["unzip"])
        t.add("%s: kelvo -Z / unzip -d loop" % w.name, fmt_ratio(rs), "<= 1.00",
              bool(good) and statistics.median(good) <= 1.0,
              "%.2f / %.2f ms per archive" % (kms * 1000, ums * 1000))
    by_size = {int(w.name.split("-")[1]): w for w in scale}
    if 100 in by_size and max(by_size) > 100:
        big = by_size[max(by_size)]
        small = runs[by_size[100].name]["kelvo -Z"]
        large = runs[big.name]["kelvo -Z"]
        rs = [b.per_archive() / s.per_archive() for s, b in zip(small, large)]
        t.add("kelvo -Z per archive, %d / 100 archives" % max(by_size), fmt_ratio(rs),
              "<= 1.20", statistics.median(rs) <= 1.2)
    for w in all_w:
        if w.name.startswith(("scale-", "parallel-")) or not w.peers:
            continue
        kruns = runs[w.name]["kelvo " + w.word]
        megabytes = manifest["bytes"][w.set] / 1e6
        kmed = med(r.seconds for r in kruns)
        best = None
        for p in w.peers:
            if p == "floor":
                continue
            rs = ratios(kruns, runs[w.name][p])
            pruns = runs[w.name][p]
            fails = max(r.failed for r in pruns)
            crashes = max(r.crashed for r in pruns)
            note = "kelvo %.3f s, %s %.3f s" % (kmed, p, med(r.seconds for r in pruns))
            done = [r.seconds for r in pruns if r.counted]
            if w.name.startswith(("large-", "real-")) and done:
                note += "; %.0f MB/s against %.0f" % (megabytes / kmed,
                                                      megabytes / statistics.median(done))
            if fails:
                note += "; %s failed %d of %d archives, %d by a crash (time and ratio over " \
                        "the rest; its whole run %.3f s)" % (p, fails, pruns[0].archives,
                                                             crashes,
                                                             med(r.elapsed for r in pruns))
            good = [r for r in rs if r is not None]
            if p in w.best_of and good and (best is None or statistics.median(good) > best[1]):
                best = (p, statistics.median(good))
            if w.name == "mixed" and p == "unar":
                t.add("mixed: kelvo -X / unar loop", fmt_ratio(rs), "<= 0.083 (12x faster)",
                      bool(good) and statistics.median(good) <= 1 / 12, note)
                continue
            if w.name == "many" and p == "unzip":
                t.add("many: kelvo -Z / unzip, %d members" % len(manifest["many"]["MANY"]),
                      fmt_ratio(rs), "<= 0.85", bool(good) and statistics.median(good) <= 0.85,
                      note)
                continue
            if w.name == "real-zip" and p == "bsdtar":
                t.add("real-zip: kelvo -Z / bsdtar", fmt_ratio(rs), "<= 0.70",
                      bool(good) and statistics.median(good) <= 0.70, note)
                continue
            t.rows.append(("%s: kelvo %s / %s" % (w.name, w.word, p), fmt_ratio(rs), "", "",
                           note))
        if w.name.startswith(("large-", "real-")) and best:
            t.add("%s: kelvo / best peer (%s)" % (w.name, best[0]), "%.2f" % best[1], "<= 1.00",
                  best[1] <= 1.0)
        if w.floor_mbs:
            t.add("%s: kelvo MB/s" % w.name, "%.0f" % (megabytes / kmed),
                  ">= %d" % w.floor_mbs, megabytes / kmed >= w.floor_mbs)
        if "floor" in w.peers:
            floor_runs = runs[w.name]["floor"]
            rs = ratios(kruns, floor_runs)
            good = [r for r in rs if r is not None]
            others = ", ".join("%s %s" % (p, fmt_ratio(ratios(runs[w.name][p], floor_runs)))
                               for p in w.peers if p != "floor")
            note = "kelvo %.3f s, floor %.3f s%s" % (kmed, med(r.seconds for r in floor_runs),
                                                     "; " + others if others else "")
            what = "%s: kelvo / file-creation floor" % w.name
            if w.name in FLOOR_TARGET:
                t.add(what, fmt_ratio(rs), "<= 1.50",
                      bool(good) and statistics.median(good) <= 1.5, note)
            else:
                t.rows.append((what, fmt_ratio(rs), "", "", note))
    for w in all_w:
        if w.name.startswith("parallel-"):
            parallel_rows(t, w, runs[w.name])
    for row in startup:
        if not row["peer"] or row["command"].split()[1] != startup_kind:
            continue
        ratio = float(row["ratio"]) if row["ratio"] else None
        t.add("start-up: %s / %s" % (row["command"], row["peer"]),
              "%.2f" % ratio if ratio is not None else "-", "<= 1.10",
              ratio is not None and ratio <= 1.1 and row["failed"] == "0",
              "median %s ms, %s page faults, %s runs failed" % (
                  row["median_ms"] or "-", row["faults"] or "-", row["failed"]))
        noop = float(row["noop_ratio"]) if row.get("noop_ratio") else None
        t.add("start-up: %s / static no-op spawn" % row["command"],
              "%.2f" % noop if noop is not None else "-", "<= 1.60",
              noop is not None and noop <= 1.6 and row["failed"] == "0",
              "no-op median %s ms" % (row.get("noop_ms") or "-"))
    own = [m for m in memory if m[1] == "kelvo"]
    if own:
        worst = max(own, key=lambda m: m[2])
        t.add("kelvo's own peak memory, every set", "%.1f MB" % (worst[2] / 1024), "< 8 MB",
              worst[2] < 8 * 1024, worst[0])
        # How it grows with the directory: the scaling series and the memory points.
        by_size = sorted((int(m[0].split(" on ")[1].split(",")[0].split("-")[1]), m[2])
                         for m in own if " on scale-" in m[0] or " on memory-" in m[0])
        if by_size:
            t.rows.append(("kelvo's own peak by directory size", "", "", "",
                           ", ".join("%d: %d KB" % (n, kb) for n, kb in by_size)))
    arch = [m for m in memory if m[1] == "archiver"]
    if arch:
        worst = max(arch, key=lambda m: m[2])
        t.add("archivers' peak memory", "%.1f MB" % (worst[2] / 1024), "< 32 MB",
              worst[2] < 32 * 1024 and all(m[3] == 0 for m in arch), worst[0])
    t.add("every Kelvo run unpacked every archive right", "%d sets failed" % len(kelvo_failed),
          "0", not kelvo_failed, "; ".join(kelvo_failed))
    t.rows.append(("machine load (1-minute average)",
                   "%.1f to %.1f" % (min(load), max(load)) if load else "-", "", "",
                   "at the start and end of each round, %d CPUs" % (os.cpu_count() or 0)))
    return t


def write_outputs(all_w, runs, memory, results, table):
    with open(os.path.join(results, "results.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["workload", "tool", "round", "seconds", "archives_counted", "archives",
                    "failed", "crashed", "peak_rss_kb"])
        for wl in all_w:
            for label, rs in runs[wl.name].items():
                for i, r in enumerate(rs):
                    w.writerow([wl.name, label, i + 1, "%.4f" % r.seconds, r.counted,
                                r.archives, r.failed, r.crashed, r.peak_kb])
    with open(os.path.join(results, "memory.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["what", "kind", "peak_rss_kb", "exit"])
        for row in memory:
            w.writerow(row)
    lines = ["Ratios are Kelvo/peer per round (below 1: Kelvo faster): median (min).", "",
             table.text(), "", "Peak resident memory:"]
    for what, kind, peak, code in memory:
        lines.append("  %-62s %8d KB  (%s, exit %d)" % (what, peak, kind, code))
    text = "\n".join(lines) + "\n"
    with open(os.path.join(results, "table.txt"), "w") as f:
        f.write(text)
    return text


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--bindir", required=True, help="installed programs: kelvo and archivers")
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--floor", help="bench/floor, built: the floor of creating a set's files")
    ap.add_argument("--only", help="run only the sets named, comma-separated")
    ap.add_argument("--memory-sizes", default="50000",
                    help="directories of this many small ZIPs in which only kelvo's own memory "
                         "is measured (sets memory-N)")
    ap.add_argument("--startup-csv", help="bench/startup.sh's figures, for the start-up target")
    ap.add_argument("--startup-kind", default="static",
                    help="which build's start-up the target judges (static, shared, before)")
    args = ap.parse_args()

    with open(os.path.join(args.corpus, "manifest.json")) as f:
        manifest = json.load(f)
    os.makedirs(os.path.join(args.results, "logs"), exist_ok=True)
    kelvo = os.path.join(args.bindir, "kelvo")
    if not os.access(kelvo, os.X_OK):
        sys.exit("bench: no kelvo in %s" % args.bindir)
    env_plain = dict(os.environ)
    env_plain.pop("KELVO", None)
    env_plain.pop("KELVO_JOBS", None)
    env_kelvo = dict(env_plain)
    env_kelvo["PATH"] = args.bindir + ":" + env_plain["PATH"]

    if not args.floor:
        manifest.pop("floor", None)
    all_w = workloads(manifest)
    memory_sizes = [int(n) for n in args.memory_sizes.split()]
    if args.only:
        keep = args.only.split(",")
        all_w = [w for w in all_w if w.name in keep]
        memory_sizes = [n for n in memory_sizes if "memory-%d" % n in keep]
    runs, load = time_workloads(all_w, kelvo, args.floor, args.corpus, manifest, args.scratch,
                                args.results, args.rounds, env_plain, env_kelvo)
    memory = measure_memory(all_w, kelvo, args.bindir, args.corpus, args.scratch, args.results,
                            env_plain, memory_sizes)
    table = judge(all_w, runs, manifest, memory, read_startup(args.startup_csv),
                  args.startup_kind, load)
    text = write_outputs(all_w, runs, memory, args.results, table)
    if "ZOO" not in manifest["kinds"]:
        text += "NOTE the corpus has no ZOO archives: no ZOO writer was available\n"
    print()
    print(text, end="")
    print("\nResults in %s: table.txt, results.csv, memory.csv, logs/" % args.results)


if __name__ == "__main__":
    main()
