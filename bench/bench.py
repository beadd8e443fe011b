#!/usr/bin/env python3
"""Times Kelvo against the tools a user would run instead, on one corpus, in one run.

Every timed run starts on a fresh copy of its corpus set; each command runs RUNS times and the
median wall time is quoted with its ratio to Kelvo's (how many times longer the other tool took).
Every run's result is checked against the corpus manifest: an archive counts as failed when its
directory does not hold exactly the files it was packed from, byte for byte. Peak resident memory
comes from wait4's rusage; since that of a parent covers its waited-for children, Kelvo's own
peak is taken from a run whose archivers are no-op programs, and the archivers' from runs of the
installed archivers on the archives directly.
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

ARCHIVE_EXTS = (".zip", ".lzh", ".arj", ".arc", ".pak", ".zoo")
ARCHIVER_NAMES = ["PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PKXARC.COM", "PAK.EXE", "ZOO.EXE"]


def loop(body, pattern="*.*"):
    """A shell loop that makes a directory per archive and runs body in it; every archive whose
    commands failed is noted with its status in $BENCH_STATUS."""
    return ('for f in %s; do d="${f%%.*}"; { mkdir "$d" && %s; } || echo "$f $?" >>"$BENCH_STATUS";'
            ' done' % (pattern, body))


COMPARED = {("small-zip", "unzip loop"), ("small-zip", "dtrx"), ("mixed", "unar loop"),
            ("large-zip", "bsdtar -x"), ("large-arj", "arj x")}


class Case:
    def __init__(self, workload, tool, argv=None, shell=None, kelvo=False):
        # Commands that a target compares Kelvo with get every run; the others may get fewer.
        self.compared = kelvo or (workload, tool) in COMPARED
        self.workload = workload
        self.tool = tool
        self.argv = argv
        self.shell = shell
        self.kelvo = kelvo
        self.times = []
        self.peak_kb = 0
        self.failed = 0
        self.crashed = 0
        self.statuses = 0
        self.kelvo_not_fully = 0
        self.archives = 0


def cases(kelvo):
    small = "*.ZIP"
    c = []
    if kelvo:
        c += [Case("small-zip", "kelvo -Z", [kelvo, "-Z"], kelvo=True),
              Case("small-zip", "kelvo -ZR", [kelvo, "-ZR"], kelvo=True)]
    c += [Case("small-zip", "unzip loop", shell=loop('unzip -q -d "$d" "$f"', small)),
          Case("small-zip", "bsdtar loop", shell=loop('bsdtar -x -f "$f" -C "$d"', small)),
          Case("small-zip", "dtrx", shell="dtrx -n -q " + small),
          Case("small-zip", "aunpack loop", shell=loop('aunpack -q -X "$d" "$f"', small)),
          Case("small-zip", "unar loop", shell=loop('unar -q -D -f -o "$d" "$f"', small))]
    if kelvo:
        c += [Case("mixed", "kelvo -X", [kelvo, "-X"], kelvo=True),
              Case("mixed", "kelvo -XR", [kelvo, "-XR"], kelvo=True)]
    c += [Case("mixed", "unar loop", shell=loop('unar -q -D -f -o "$d" "$f"')),
          Case("mixed", "aunpack loop", shell=loop('aunpack -q -X "$d" "$f"')),
          Case("mixed", "bsdtar loop", shell=loop('bsdtar -x -f "$f" -C "$d"')),
          Case("mixed", "dtrx", shell="dtrx -n -q *.*")]
    if kelvo:
        c += [Case("large-zip", "kelvo -Z", [kelvo, "-Z"], kelvo=True)]
    c += [Case("large-zip", "bsdtar -x", shell=loop('bsdtar -x -f "$f" -C "$d"')),
          Case("large-zip", "unzip", shell=loop('unzip -q -d "$d" "$f"')),
          Case("large-zip", "unar", shell=loop('unar -q -D -f -o "$d" "$f"'))]
    if kelvo:
        c += [Case("large-arj", "kelvo -J", [kelvo, "-J"], kelvo=True)]
    c += [Case("large-arj", "arj x", shell=loop('arj x -y -i "$f" "$d/"')),
          Case("large-arj", "unar", shell=loop('unar -q -D -f -o "$d" "$f"'))]
    if kelvo:
        c += [Case("nest", "kelvo -X", [kelvo, "-X"], kelvo=True)]
    c += [Case("nest", "dtrx -r", shell="dtrx -r -n -q NEST.ZIP")]
    return c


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


def failed_archives(work, expected):
    """Names of the archives whose directory does not hold exactly what they were packed from.
    Archives left inside a directory (a nested level not unpacked) are not counted as extra
    files; their contents are missing all the same."""
    failed = []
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
        if got != tree:
            failed.append(name)
    return failed


def run_timed(argv, cwd, env, log):
    """Runs argv in cwd under GNU time; returns wall seconds, exit code and peak resident KB (of
    the process and its waited-for descendants, as wait4 gives them). GNU time stands between
    so that the peak does not start from this script's own size, which a child keeps across
    exec."""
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
    subprocess.run(["sync"], check=True)
    return dest


def run_case(case, corpus, manifest, scratch, results, runs, env_plain, env_kelvo):
    expected = manifest[case.workload]
    log_base = os.path.join(results, "logs",
                            "%s.%s" % (case.workload, case.tool.replace(" ", "_")))
    for i in range(runs):
        work = fresh_copy(corpus, case.workload, scratch)
        status_file = os.path.join(scratch, "status.txt")
        if os.path.exists(status_file):
            os.remove(status_file)
        env = dict(env_kelvo if case.kelvo else env_plain)
        env["BENCH_STATUS"] = status_file
        argv = case.argv if case.argv else ["bash", "-c", case.shell]
        log = "%s.%d.log" % (log_base, i + 1)
        if os.path.exists(log):
            os.remove(log)
        elapsed, code, peak = run_timed(argv, work, env, log)
        case.times.append(elapsed)
        case.peak_kb = max(case.peak_kb, peak)
        failed = failed_archives(work, expected)
        case.failed = max(case.failed, len(failed))
        statuses = []
        if os.path.exists(status_file):
            with open(status_file) as f:
                noted = [line.split() for line in f if line.strip()]
            statuses = [n[-1] for n in noted]
            failed += ["%s exit %s" % (n[0], n[-1]) for n in noted]
        with open("%s.%d.failed" % (log_base, i + 1), "w") as f:
            f.write("".join(name + "\n" for name in failed))
        if case.argv is None and not statuses and code != 0:
            statuses = [str(code)]
        case.statuses = max(case.statuses, len(statuses))
        case.crashed = max(case.crashed, sum(1 for s in statuses if int(s) >= 128))
        if case.kelvo:
            with open(log, "rb") as f:
                case.kelvo_not_fully = max(case.kelvo_not_fully,
                                           f.read().count(b"was not fully unpacked"))
        shutil.rmtree(os.path.dirname(work))
    print("  %-10s %-14s median %8.3f s  failed %d/%d" %
          (case.workload, case.tool, statistics.median(case.times), case.failed, len(expected)),
          flush=True)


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


def measure_memory(kelvo, bindir, corpus, scratch, results, env_plain):
    """Peak resident KB: Kelvo alone (no-op archivers), and each archiver run directly."""
    rows = []
    stub_env = dict(env_plain)
    stub_env["PATH"] = stub_bin(scratch) + ":" + env_plain["PATH"]
    log = os.path.join(results, "logs", "memory.log")
    for workload, word in (("mixed", "-X"), ("large-zip", "-Z")):
        work = fresh_copy(corpus, workload, scratch)
        _, code, peak = run_timed([kelvo, word], work, stub_env, log)
        rows.append(("kelvo %s on %s, no-op archivers" % (word, workload), "kelvo", peak, code))
        shutil.rmtree(os.path.dirname(work))
    _, _, true_peak = run_timed([shutil.which("true")], scratch, env_plain, log)
    rows.append(("the no-op archiver itself", "reference", true_peak, 0))

    direct = [("large-zip", "BIGZIP.ZIP", ["PKUNZIP.EXE", "BIGZIP.ZIP", "OUT/"]),
              ("large-arj", "BIGARJ.ARJ", ["ARJ.EXE", "E", "BIGARJ.ARJ", "OUT/"]),
              ("mixed", "L0001.LZH", ["LHA.EXE", "E", "L0001.LZH", "OUT/"]),
              ("mixed", "A0001.ARC", ["PKXARC.COM", "A0001.ARC", "OUT/"]),
              ("mixed", "A0001.ARC", ["PAK.EXE", "E", "A0001.ARC", "OUT/"]),
              ("mixed", "P0001.PAK", ["PAK.EXE", "E", "P0001.PAK", "OUT/"]),
              ("mixed", "O0001.ZOO", ["ZOO.EXE", "-extract", "O0001.ZOO"])]
    for workload, archive, argv in direct:
        work = fresh_copy(corpus, workload, scratch)
        if not os.path.exists(os.path.join(work, archive)):
            shutil.rmtree(os.path.dirname(work))
            continue
        os.makedirs(os.path.join(work, "OUT"))
        prog = os.path.join(bindir, argv[0])
        elapsed, code, peak = run_timed([prog] + argv[1:], work, env_plain, log)
        rows.append((" ".join(argv) + ", %.3f s" % elapsed, "archiver", peak, code))
        shutil.rmtree(os.path.dirname(work))
    return rows


def strace_counts(path):
    """Calls per system call from a strace -c summary."""
    counts = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
    return counts


def startup_floor(bindir, corpus, scratch, env_plain, times=50):
    """Mean wall time of one process per small archive: ours, unzip's, and a no-op's."""
    work = fresh_copy(corpus, "small-zip", scratch)
    archive = sorted(os.listdir(work))[0]
    commands = [("PKUNZIP.EXE", [os.path.join(bindir, "PKUNZIP.EXE"), archive, "OUT/"]),
                ("unzip -q -d", ["unzip", "-q", "-d", "OUT", archive]),
                ("a no-op process", [shutil.which("true")])]
    means = []
    for label, argv in commands:
        total = 0.0
        for _ in range(times):
            out = os.path.join(work, "OUT")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            start = time.perf_counter()
            subprocess.run(argv, cwd=work, env=env_plain, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            total += time.perf_counter() - start
        means.append("%s %.2f ms" % (label, total / times * 1000))
    shutil.rmtree(os.path.dirname(work))
    return "one small ZIP (%s), mean of %d: %s" % (archive, times, ", ".join(means))


def profile(kelvo, bindir, corpus, manifest, scratch, results, env_kelvo, env_plain):
    """What Kelvo and the archivers do per archive: Kelvo's own system calls (not its
    children's), the processes started, and the archivers' read and write sizes."""
    if not shutil.which("strace"):
        return ["strace is not installed: no profile"]
    lines = []
    logs = os.path.join(results, "logs")
    archives = len(manifest["small-zip"])
    work = fresh_copy(corpus, "small-zip", scratch)
    summary = os.path.join(logs, "profile.kelvo-syscalls.txt")
    subprocess.run(["strace", "-qq", "-c", "-o", summary, kelvo, "-Z"], cwd=work, env=env_kelvo,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    shutil.rmtree(os.path.dirname(work))
    counts = strace_counts(summary)
    top = sorted(counts.items(), key=lambda kv: -kv[1])[:8]
    lines.append("kelvo -Z on %d small ZIPs, kelvo's own system calls per archive: %.1f in all; "
                 "%s" % (archives, sum(counts.values()) / archives,
                         ", ".join("%s %.1f" % (k, v / archives) for k, v in top)))
    work = fresh_copy(corpus, "small-zip", scratch)
    trace = os.path.join(logs, "profile.kelvo-processes.txt")
    subprocess.run(["strace", "-qq", "-f", "-e", "trace=execve,openat", "-o", trace, kelvo,
                    "-Z"], cwd=work, env=env_kelvo, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(os.path.dirname(work))
    with open(trace) as f:
        calls = f.readlines()
    execs = [line for line in calls if "execve(" in line]
    started = sum(1 for line in execs if "= 0" in line) - 1
    tried = sum(1 for line in execs if "= -1" in line)
    # Each open of the swept directory itself is one read of all its entries.
    scans = sum(1 for line in calls if 'openat(AT_FDCWD, "%s", ' % work in line and
                "O_DIRECTORY" in line)
    lines.append("kelvo -Z on %d small ZIPs: %.2f processes started per archive, %d failed "
                 "execs; %.1f reads of the whole swept directory per archive" %
                 (archives, started / archives, tried, scans / archives))
    lines.append(startup_floor(bindir, corpus, scratch, env_plain))
    for workload, argv in (("large-zip", ["PKUNZIP.EXE", "BIGZIP.ZIP", "OUT/"]),
                           ("large-arj", ["ARJ.EXE", "E", "BIGARJ.ARJ", "OUT/"])):
        work = fresh_copy(corpus, workload, scratch)
        os.makedirs(os.path.join(work, "OUT"))
        archive = os.path.join(work, argv[-2])
        packed = os.path.getsize(archive)
        unpacked = sum(v[0] for tree in manifest[workload].values() for v in tree.values())
        summary = os.path.join(logs, "profile.%s-syscalls.txt" % argv[0])
        subprocess.run(["strace", "-qq", "-f", "-c", "-o", summary,
                        os.path.join(bindir, argv[0])] + argv[1:], cwd=work, env=env_plain,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(os.path.dirname(work))
        counts = strace_counts(summary)
        reads = counts.get("read", 0) + counts.get("pread64", 0)
        writes = counts.get("write", 0) + counts.get("pwrite64", 0)
        lines.append("%s on %s: %d reads (%.1f KB of archive each), %d writes (%.1f KB of data "
                     "each), %d mmap, %d calls in all" %
                     (argv[0], argv[-2], reads, packed / 1024 / max(reads, 1), writes,
                      unpacked / 1024 / max(writes, 1), counts.get("mmap", 0),
                      sum(counts.values())))
    return lines


def write_outputs(all_cases, memory, results, targets, profile_lines):
    kelvo_median = {}
    for c in all_cases:
        if c.kelvo and c.workload not in kelvo_median:
            kelvo_median[c.workload] = statistics.median(c.times)
    lines = []
    header = "%-10s %-14s %4s %9s %9s %9s %10s %7s %7s" % (
        "workload", "tool", "runs", "median s", "min s", "ratio", "peak KB", "failed", "crashed")
    lines.append(header)
    lines.append("-" * len(header))
    csv_path = os.path.join(results, "results.csv")
    with open(csv_path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["workload", "tool", "median_s", "min_s", "max_s", "runs", "ratio_to_kelvo",
                    "peak_rss_kb", "archives", "failed", "nonzero_status", "crashed"])
        for c in all_cases:
            med = statistics.median(c.times)
            ratio = med / kelvo_median[c.workload] if c.workload in kelvo_median else None
            ratio_text = "%.2f" % ratio if ratio is not None else "-"
            lines.append("%-10s %-14s %4d %9.3f %9.3f %9s %10d %7d %7d" % (
                c.workload, c.tool, len(c.times), med, min(c.times), ratio_text, c.peak_kb,
                c.failed, c.crashed))
            w.writerow([c.workload, c.tool, "%.4f" % med, "%.4f" % min(c.times),
                        "%.4f" % max(c.times), len(c.times),
                        "%.3f" % ratio if ratio is not None else "", c.peak_kb,
                        c.archives, c.failed, c.statuses, c.crashed])
    lines.append("")
    lines.append("ratio: the tool's median time over Kelvo's on the same workload; "
                 "peak KB: of the whole process tree")
    lines.append("")
    lines.append("Peak resident memory:")
    for what, kind, peak, code in memory:
        lines.append("  %-58s %8d KB  (%s, exit %d)" % (what, peak, kind, code))
    lines.append("")
    if profile_lines:
        lines.append("Profile (strace; the process floor by wall time):")
        lines += ["  " + p for p in profile_lines]
        lines.append("")
    lines.append("Targets:")
    lines += ["  " + t for t in targets]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(results, "table.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(results, "memory.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["what", "kind", "peak_rss_kb", "exit"])
        for row in memory:
            w.writerow(row)
    return text


def find(all_cases, workload, tool):
    for c in all_cases:
        if c.workload == workload and c.tool == tool:
            return c
    return None


def failed_note(case):
    return "" if case.failed == 0 else "; but %d of %d archives FAILED" % (case.failed,
                                                                          case.archives)


def check_targets(all_cases, memory):
    out = []

    def verdict(ok):
        return "PASS" if ok else "MISS"

    def med(c):
        return statistics.median(c.times)

    k = find(all_cases, "small-zip", "kelvo -Z")
    u = find(all_cases, "small-zip", "unzip loop")
    d = find(all_cases, "small-zip", "dtrx")
    if k and u:
        r = med(k) / med(u)
        out.append("%s %d small ZIPs: kelvo -Z %.3f s vs unzip loop %.3f s = %.2fx "
                   "(target at most 1.30x)%s" % (verdict(r <= 1.3 and k.failed == 0), k.archives,
                                                 med(k), med(u), r, failed_note(k)))
    if k and d:
        r = med(d) / med(k)
        out.append("%s %d small ZIPs: dtrx %.3f s is %.2fx kelvo -Z (target at least 2x)%s" %
                   (verdict(r >= 2.0 and k.failed == 0), k.archives, med(d), r, failed_note(k)))
    k = find(all_cases, "mixed", "kelvo -X")
    u = find(all_cases, "mixed", "unar loop")
    if k and u:
        r = med(u) / med(k)
        out.append("%s every kind: unar loop %.3f s is %.2fx kelvo -X %.3f s (target at least "
                   "10x)%s" % (verdict(r >= 10 and k.failed == 0), med(u), r, med(k),
                               failed_note(k)))
        out.append("%s every kind: kelvo -X failed %d of %d archives, reported %d not fully "
                   "unpacked (target 0); unar failed %d, %d of them crashed" %
                   (verdict(k.failed == 0 and k.kelvo_not_fully == 0), k.failed, k.archives,
                    k.kelvo_not_fully, u.failed, u.crashed))
    for workload, tool, other in (("large-zip", "kelvo -Z", "bsdtar -x"),
                                  ("large-arj", "kelvo -J", "arj x")):
        k = find(all_cases, workload, tool)
        o = find(all_cases, workload, other)
        if k and o:
            r = med(k) / med(o)
            out.append("%s %s: %s %.3f s vs %s %.3f s = %.2fx (target at most 1.10x)%s" %
                       (verdict(r <= 1.1 and k.failed == 0), workload, tool, med(k), other,
                        med(o), r, failed_note(k)))
    archivers = [m for m in memory if m[1] == "archiver"]
    if archivers:
        worst = max(archivers, key=lambda m: m[2])
        out.append("%s archivers' peak memory %.1f MB (%s; target under 32 MB)" %
                   (verdict(worst[2] < 32 * 1024), worst[2] / 1024, worst[0]))
    own = [m for m in memory if m[1] == "kelvo"]
    if own:
        worst = max(own, key=lambda m: m[2])
        out.append("%s kelvo's own peak memory %.1f MB (%s; target under 8 MB)" %
                   (verdict(worst[2] < 8 * 1024), worst[2] / 1024, worst[0]))
    k = find(all_cases, "nest", "kelvo -X")
    if k:
        out.append("%s five-level nest: kelvo -X %s (%.3f s)" %
                   (verdict(k.failed == 0), "unpacked every level" if k.failed == 0 else
                    "did NOT unpack every level", med(k)))
    return out


def plot(results, script):
    png = os.path.join(results, "results.png")
    r = subprocess.run(["gnuplot", "-e", "csv='%s'; png='%s'" %
                        (os.path.join(results, "results.csv"), png), script],
                       capture_output=True, text=True)
    if r.returncode != 0:
        print("plot: gnuplot failed: " + r.stderr.strip(), file=sys.stderr)
        return None
    return png


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--bindir", help="installed programs: kelvo and the archivers")
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--other-runs", type=int,
                    help="runs of the commands that no target compares with (default: --runs)")
    ap.add_argument("--only", help="run only the workloads named, comma-separated")
    args = ap.parse_args()

    with open(os.path.join(args.corpus, "manifest.json")) as f:
        manifest = json.load(f)
    os.makedirs(os.path.join(args.results, "logs"), exist_ok=True)
    kelvo = None
    if args.bindir and os.access(os.path.join(args.bindir, "kelvo"), os.X_OK):
        kelvo = os.path.join(args.bindir, "kelvo")
    else:
        print("bench: no installed kelvo; timing the other tools only", file=sys.stderr)
    env_plain = dict(os.environ)
    env_plain.pop("KELVO", None)
    env_kelvo = dict(env_plain)
    if args.bindir:
        env_kelvo["PATH"] = args.bindir + ":" + env_plain["PATH"]

    all_cases = cases(kelvo)
    if args.only:
        keep = args.only.split(",")
        all_cases = [c for c in all_cases if c.workload in keep]
    for c in all_cases:
        c.archives = len(manifest[c.workload])
    for c in all_cases:
        runs = args.runs if c.compared or args.other_runs is None else args.other_runs
        run_case(c, args.corpus, manifest, args.scratch, args.results, runs, env_plain,
                 env_kelvo)
    memory = []
    profile_lines = []
    if kelvo:
        memory = measure_memory(kelvo, args.bindir, args.corpus, args.scratch, args.results,
                                env_plain)
        if not args.only:
            profile_lines = profile(kelvo, args.bindir, args.corpus, manifest, args.scratch,
                                    args.results, env_kelvo, env_plain)
    targets = check_targets(all_cases, memory)
    if "ZOO" not in manifest["kinds"]:
        targets.append("NOTE the corpus has no ZOO archives: no ZOO writer was available")
    text = write_outputs(all_cases, memory, args.results, targets, profile_lines)
    png = plot(args.results, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           "plot.gp"))
    print()
    print(text, end="")
    print()
    print("Results in %s: table.txt, results.csv, memory.csv%s, logs/" %
          (args.results, ", results.png" if png else ""))


if __name__ == "__main__":
    main()
