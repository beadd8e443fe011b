#!/usr/bin/env python3
"""Builds the benchmark corpus with Debian's archive creators.

Sets, each a directory under OUT:
  scale-N/    N small ZIP archives (a few files, tens of KB each), for each N of --scale
  many/       one ZIP of --members small members in 100 directories
  mixed/      EACH archives of every kind: ZIP, LZH, ARJ, ARC, PAK (an ARC file under that
              name) and ZOO (when a ZOO writer is given)
  large-*/    one archive of about LARGE_MB unpacked in each format and method: ZIP (zip -6),
              LZH lh5 and lh7 (jlha), ARJ -m1 and -m4 (arj), ARC (arc a), ZOO lh5 and LZW
  real-*/     the same formats and methods (and PAK) over real files: up to REAL_MB of this
              system's /usr (text, ELF programs and libraries, compressed files), thousands of
              them, a hundred to a directory (one directory for ARC and PAK, which store none)
  real-all/   the nine real-* archives in one directory, for the parallel series
  nest/       a five-level nest: ZIP in ARJ in LZH in ZIP in ZIP
  floor/      the unpacked files of the large, real and many sets, which bench/floor writes
              from memory as the floor of creating them

OUT/manifest.json holds, for each set, what a complete unpacking of each archive must yield:
{set: {archive directory: {relative path in lower case: [size, md5]}}}. For the nest it is the
fully unpacked tree, the inner archives gone, as a recursive unpacker that deletes what it
unpacked in the nested levels leaves it. manifest["bytes"] holds each set's unpacked bytes,
manifest["floor"] each set's directory under floor/ (the files of its one archive).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import shutil
import stat
import subprocess
import sys

# Each kind its own first letter, so that no two archives share a directory name.
PREFIX = {"ZIP": "Z", "LZH": "L", "ARJ": "J", "ARC": "A", "PAK": "P", "ZOO": "O"}

FIXED_TIME = 946684800 + 12 * 3600  # 2000-01-01 12:00 UTC: stable member times

SYLLABLES = ["ka", "lo", "ve", "ri", "to", "mu", "sa", "ne", "bi", "dor", "an", "el", "ut",
             "qua", "zip", "arc", "fil", "bbs", "mod", "em", "sys", "op", "dat", "ion"]


def make_pool(rng, size):
    """Text that compresses like prose: words of a fixed vocabulary in lines of about 70."""
    words = ["".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
             for _ in range(3000)]
    weights = [1.0 / (i + 1) for i in range(len(words))]
    stream = rng.choices(words, weights, k=size // 5)
    out = []
    at = 0
    while at < len(stream):
        n = rng.randint(8, 14)
        out.append(" ".join(stream[at:at + n]))
        at += n
    text = "\r\n".join(out).encode("ascii")
    assert len(text) >= size
    return text[:size]


class Content:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.pool = make_pool(self.rng, 2 << 20)

    def text(self, size):
        start = self.rng.randrange(0, len(self.pool) - size)
        return self.pool[start:start + size]

    def binary(self, size):
        return self.rng.randbytes(size)

    def large(self, size):
        """Mostly text, one chunk in ten incompressible, never repeating within any window."""
        parts = []
        total = 0
        while total < size:
            n = min(256 << 10, size - total)
            parts.append(self.binary(n) if self.rng.random() < 0.1 else self.text(n))
            total += n
        return b"".join(parts)


def write_members(stage, members):
    os.makedirs(stage, exist_ok=True)
    for name, data in members:
        path = os.path.join(stage, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (FIXED_TIME, FIXED_TIME))


def small_members(content, rng):
    """A few DOS-named files: text documents and one binary, tens of KB in all."""
    members = [("README.TXT", content.text(rng.randint(1500, 6000)))]
    for i in range(rng.randint(1, 3)):
        members.append(("DOC%d.TXT" % (i + 1), content.text(rng.randint(6000, 30000))))
    members.append(("PROG.EXE", content.binary(rng.randint(2000, 9000))))
    return members


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError("%s failed in %s (%d): %s" %
                           (" ".join(cmd), cwd, r.returncode, r.stderr.decode(errors="replace")))


def zip_cmd(i):
    return ["zip", "-q", "-X", "-0" if i % 10 == 9 else "-6"]


def lzh_cmd(i):
    return ["jlha", {0: "a", 1: "a", 2: "a", 3: "ao6", 4: "ao7"}[i % 5]]


def arj_cmd(i):
    method = "0" if i % 10 == 9 else "1234"[i % 4]
    return ["arj", "a", "-y", "-i", "-m" + method]


def arc_cmd(i):
    return ["arc", "as" if i % 10 == 9 else ("aq" if i % 4 == 3 else "a")]


def zoo_args(i, files):
    """Mostly LZW (ZOO 1.x), some lh5 (ZOO 2.x) and some stored. lh5 members are packed by jlha,
    which stores what does not shrink, so binaries go stored in those archives."""
    if i % 10 == 9:
        return ["-m0"] + files
    if i % 3 != 2:
        return ["-m1"] + files
    text = [f for f in files if not f.endswith(".EXE")]
    binary = [f for f in files if f.endswith(".EXE")]
    return ["-m2"] + text + (["-m0"] + binary if binary else [])


# The large archives: set name, archive name, kind, creator options (None: the mixed set's).
LARGE = [("large-zip", "BIGZIP.ZIP", "ZIP", ["zip", "-q", "-X", "-6"]),
         ("large-lh5", "BIGLH5.LZH", "LZH", ["jlha", "a"]),
         ("large-lh7", "BIGLH7.LZH", "LZH", ["jlha", "ao7"]),
         ("large-arj1", "BIGARJ1.ARJ", "ARJ", ["arj", "a", "-y", "-i", "-m1"]),
         ("large-arj4", "BIGARJ4.ARJ", "ARJ", ["arj", "a", "-y", "-i", "-m4"]),
         ("large-arc", "BIGARC.ARC", "ARC", ["arc", "a"]),
         ("large-zoo-lh5", "BIGZLH5.ZOO", "ZOO", ["-m2"]),
         ("large-zoo-lzw", "BIGZLZW.ZOO", "ZOO", ["-m1"])]


def make_archive(kind, i, name, stage, dest, zoo_writer, options=None):
    """Packs every file under stage into dest/name with the creator of that kind. The archive
    is made inside stage and moved: arj keeps its temporary file beside the archive, and
    creators running side by side in one directory would share it."""
    files = sorted(os.path.relpath(os.path.join(d, f), stage)
                   for d, _, fs in os.walk(stage) for f in fs)
    # arc and arj insist on their own extension; a PAK is an ARC file under another name.
    tmp = os.path.join(stage, "_OUT." + ("ARC" if kind == "PAK" else kind))
    if options and kind == "ZOO":
        run(zoo_writer + [tmp] + options + files, stage)
    elif options:
        run(options + [tmp] + files, stage)
    elif kind == "ZIP":
        run(zip_cmd(i) + [tmp] + files, stage)
    elif kind == "LZH":
        run(lzh_cmd(i) + [tmp] + files, stage)
    elif kind == "ARJ":
        run(arj_cmd(i) + [tmp] + files, stage)
    elif kind in ("ARC", "PAK"):
        run(arc_cmd(i) + [tmp] + files, stage)
    elif kind == "ZOO":
        run(zoo_writer + [tmp] + zoo_args(i, files), stage)
    else:
        raise ValueError(kind)
    shutil.move(tmp, os.path.join(dest, name))


def expected_tree(stage):
    tree = {}
    for d, _, fs in os.walk(stage):
        for f in fs:
            path = os.path.join(d, f)
            with open(path, "rb") as fh:
                data = fh.read()
            rel = os.path.relpath(path, stage).lower()
            tree[rel] = [len(data), hashlib.md5(data).hexdigest()]
    return tree


def build_one(job):
    kind, i, name, dest, members, scratch, zoo_writer = job
    stage = os.path.join(scratch, name)
    write_members(stage, members)
    tree = expected_tree(stage)
    make_archive(kind, i, name, stage, dest, zoo_writer)
    shutil.rmtree(stage)
    return name, tree


def archive_dir(name):
    return name[:-4]


def build_scale(out, sizes, content, rng, pool):
    """scale-N: N copies, round robin, of 100 distinct small ZIPs."""
    distinct = min(100, max(sizes))
    src = os.path.join(out, ".stage", "scale-src")
    os.makedirs(src)
    jobs = [("ZIP", i, "S%05d.ZIP" % (i + 1), src, small_members(content, rng),
             os.path.join(out, ".stage"), None) for i in range(distinct)]
    trees = [t for _, t in pool.map(build_one, jobs)]
    manifest = {}
    for n in sizes:
        dest = os.path.join(out, "scale-%d" % n)
        os.makedirs(dest)
        sets = {}
        for i in range(n):
            name = "S%05d.ZIP" % (i + 1)
            shutil.copyfile(os.path.join(src, "S%05d.ZIP" % (i % distinct + 1)),
                            os.path.join(dest, name))
            sets[archive_dir(name)] = trees[i % distinct]
        manifest["scale-%d" % n] = sets
    shutil.rmtree(src)
    return manifest


def build_many(out, content, members):
    """One ZIP of many small members, a hundred to a directory."""
    dest = os.path.join(out, "many")
    os.makedirs(dest)
    stage = os.path.join(out, ".stage", "MANY")
    write_members(stage, [("D%03d/F%05d.TXT" % (i // 100, i), content.text(200 + i % 1800))
                          for i in range(members)])
    tree = expected_tree(stage)
    make_archive("ZIP", 0, "MANY.ZIP", stage, dest, None)
    shutil.move(stage, os.path.join(out, "floor", "many"))
    return {"MANY": tree}


def build_mixed(out, each, kinds, content, rng, zoo_writer, pool):
    scratch = os.path.join(out, ".stage")
    os.makedirs(os.path.join(out, "mixed"))
    jobs = []
    for kind in kinds:
        for i in range(each):
            name = "%s%04d.%s" % (PREFIX[kind], i + 1, kind)
            jobs.append((kind, i, name, os.path.join(out, "mixed"),
                         small_members(content, rng), scratch, zoo_writer))
    return {archive_dir(n): t for n, t in pool.map(build_one, jobs)}


def stage_large(out, large_mb):
    """floor/large: the files of every large archive, the same data in every format."""
    content = Content(11)
    stage = os.path.join(out, "floor", "large")
    total = large_mb << 20
    count = max(1, round(large_mb / 25))
    for i in range(count):
        write_members(stage, [("DATA%02d.DAT" % (i + 1), content.large(total // count))])
    write_members(stage, [("README.TXT", content.text(4000))])
    return expected_tree(stage)


def build_large(out, entry, zoo_writer, tree):
    workload, name, kind, options = entry
    dest = os.path.join(out, workload)
    os.makedirs(dest)
    stage = os.path.join(out, ".stage", name)
    linked_stage(os.path.join(out, "floor", "large"), stage)
    make_archive(kind, 0, name, stage, dest, zoo_writer, options)
    shutil.rmtree(stage)
    return {archive_dir(name): tree}


# The real-data archives: set name, archive name, kind, creator options, flat. A name's stem is
# its own, so that all of them can be unpacked in one directory.
REAL = [("real-zip", "RZIP.ZIP", "ZIP", ["zip", "-q", "-X", "-6"], False),
        ("real-lh5", "RLH5.LZH", "LZH", ["jlha", "a"], False),
        ("real-lh7", "RLH7.LZH", "LZH", ["jlha", "ao7"], False),
        ("real-arj1", "RARJ1.ARJ", "ARJ", ["arj", "a", "-y", "-i", "-m1"], False),
        ("real-arj4", "RARJ4.ARJ", "ARJ", ["arj", "a", "-y", "-i", "-m4"], False),
        ("real-arc", "RARC.ARC", "ARC", ["arc", "a"], True),
        ("real-pak", "RPAK.PAK", "PAK", ["arc", "a"], True),
        ("real-zoo-lh5", "RZLH5.ZOO", "ZOO", ["-m2"], False),
        ("real-zoo-lzw", "RZLZW.ZOO", "ZOO", ["-m1"], False)]

COMPRESSED_MAGIC = (b"\x1f\x8b", b"\xfd7zXZ\x00", b"BZh", b"\x28\xb5\x2f\xfd", b"PK\x03\x04",
                    b"\x89PNG", b"\xff\xd8\xff")


def file_class(path):
    """"elf", "compressed" or "text" by the first bytes; None for other binary data."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return None
    if head.startswith(b"\x7fELF"):
        return "elf"
    if head.startswith(COMPRESSED_MAGIC):
        return "compressed"
    if b"\x00" not in head:
        return "text"
    return None


def real_files(budget, root="/usr"):
    """Regular files under root (none over 4 MB, which would be few files for the bytes), in an
    order spread over the whole tree, taken until each class has its share of the budget: text
    two fifths, ELF two fifths, compressed one fifth; a class short of files leaves its share to
    the others."""
    candidates = []
    for d, dirs, fs in os.walk(root, onerror=lambda e: None):
        dirs.sort()
        for f in sorted(fs):
            path = os.path.join(d, f)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode) and 0 < st.st_size <= (4 << 20):
                candidates.append((hashlib.md5(path.encode(errors="replace")).digest(), path,
                                   st.st_size))
    candidates.sort()
    shares = {"text": 0.4, "elf": 0.4, "compressed": 0.2}
    taken = {k: 0 for k in shares}
    picked = []
    total = 0
    for _, path, size in candidates:
        if total >= budget:
            break
        kind = file_class(path)
        if kind is None or taken[kind] + size > shares[kind] * budget:
            continue
        picked.append(path)
        taken[kind] += size
        total += size
    if total < budget:  # a class ran short: the rest from any class
        chosen = set(picked)
        for _, path, size in candidates:
            if total >= budget:
                break
            kind = file_class(path)
            if path not in chosen and kind is not None:
                picked.append(path)
                taken[kind] += size
                total += size
    print("corpus: %d real files of %s, %.0f MB: %s" %
          (len(picked), root, total / 1e6,
           ", ".join("%s %.0f MB" % (k, v / 1e6) for k, v in taken.items())), flush=True)
    return picked


def dos_extension(path):
    ext = os.path.splitext(path)[1][1:].upper()
    ext = "".join(c for c in ext if c.isalnum())[:3]
    return ext or "DAT"


def stage_real(out, real_mb):
    """floor/real (a hundred files to a directory) and floor/real-flat (the same files in one),
    DOS names, the files' own times. Gives the two trees as the manifest holds them."""
    tree_dir = os.path.join(out, "floor", "real")
    flat_dir = os.path.join(out, "floor", "real-flat")
    os.makedirs(flat_dir)
    for i, path in enumerate(real_files(real_mb << 20)):
        name = "R%05d.%s" % (i + 1, dos_extension(path))
        sub = os.path.join(tree_dir, "D%03d" % (i // 100 + 1))
        os.makedirs(sub, exist_ok=True)
        shutil.copyfile(path, os.path.join(sub, name))
        os.utime(os.path.join(sub, name), (FIXED_TIME, FIXED_TIME))
        os.link(os.path.join(sub, name), os.path.join(flat_dir, name))
    return expected_tree(tree_dir), expected_tree(flat_dir)


def linked_stage(src, stage):
    """A stage of its own for one creator: links to the files of src."""
    for d, _, fs in os.walk(src):
        rel = os.path.relpath(d, src)
        os.makedirs(os.path.join(stage, rel), exist_ok=True)
        for f in fs:
            os.link(os.path.join(d, f), os.path.join(stage, rel, f))


def build_real(out, entry, zoo_writer):
    workload, name, kind, options, flat = entry
    dest = os.path.join(out, workload)
    os.makedirs(dest)
    stage = os.path.join(out, ".stage", name)
    linked_stage(os.path.join(out, "floor", "real-flat" if flat else "real"), stage)
    if kind == "ZOO":
        files = sorted(os.path.relpath(os.path.join(d, f), stage)
                       for d, _, fs in os.walk(stage) for f in fs)
        tmp = os.path.join(stage, "_OUT.ZOO")
        if options == ["-m2"]:
            # jlha packs them all at once; the writer takes its lh5 streams and stores what
            # jlha stored.
            run(["jlha", "co52", "_T.LZH"] + files, stage)
            run(zoo_writer + [tmp, "-l", "_T.LZH"], stage)
        else:
            args = []
            for directory in sorted({os.path.dirname(f) for f in files}):
                args += ["-d", directory] + [f for f in files if os.path.dirname(f) == directory]
            run(zoo_writer + [tmp, "-m1"] + args, stage)
        shutil.move(tmp, os.path.join(dest, name))
    else:
        make_archive(kind, 0, name, stage, dest, zoo_writer, options)
    shutil.rmtree(stage)
    os.makedirs(os.path.join(out, "real-all"), exist_ok=True)
    os.link(os.path.join(dest, name), os.path.join(out, "real-all", name))
    return archive_dir(name)


def build_nest(out, content, rng):
    """NEST.ZIP holds N2.ZIP, which holds N3.LZH, which holds N4.ARJ, which holds N5.ZIP."""
    dest = os.path.join(out, "nest")
    os.makedirs(dest)
    scratch = os.path.join(out, ".stage", "nest")
    levels = [("NEST.ZIP", "ZIP"), ("N2.ZIP", "ZIP"), ("N3.LZH", "LZH"), ("N4.ARJ", "ARJ"),
              ("N5.ZIP", "ZIP")]
    tree = {}
    inner = None
    for depth in range(len(levels) - 1, -1, -1):
        name, kind = levels[depth]
        stage = os.path.join(scratch, "in-" + name)
        members = small_members(content, rng)
        members = [("L%d%s" % (depth + 1, n) if n.startswith("DOC") else n, d)
                   for n, d in members]
        write_members(stage, members)
        level_prefix = "/".join(archive_dir(n) for n, _ in levels[1:depth + 1])
        for rel, v in expected_tree(stage).items():
            tree[((level_prefix + "/" if level_prefix else "") + rel).lower()] = v
        if inner:
            shutil.move(inner, os.path.join(stage, os.path.basename(inner)))
        make_archive(kind, 0, name, stage, scratch, None)
        inner = os.path.join(scratch, name)
    shutil.move(inner, os.path.join(dest, "NEST.ZIP"))
    shutil.rmtree(scratch)
    return {"NEST": tree}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--scale", default="10 100 1000 5000 10000",
                    help="sizes of the scaling series")
    ap.add_argument("--members", type=int, default=20000, help="members of many/MANY.ZIP")
    ap.add_argument("--each", type=int, default=50, help="archives of each kind in mixed/")
    ap.add_argument("--large-mb", type=int, default=200, help="unpacked size of the large ones")
    ap.add_argument("--real-mb", type=int, default=300,
                    help="at most this many MB of real files in each real-data archive "
                         "(0: no real-data sets)")
    ap.add_argument("--zoo-writer", help="program that writes a ZOO archive: PROG OUT FILES...")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()

    args.out = os.path.abspath(args.out)
    if os.path.exists(args.out) and os.listdir(args.out):
        sys.exit("corpus: %s is not empty" % args.out)
    os.makedirs(args.out, exist_ok=True)
    kinds = ["ZIP", "LZH", "ARJ", "ARC", "PAK"]
    zoo_writer = None
    if args.zoo_writer:
        kinds.append("ZOO")
        zoo_writer = [os.path.abspath(args.zoo_writer)]
    large = [entry for entry in LARGE if entry[2] != "ZOO" or zoo_writer]
    real = [entry for entry in REAL if entry[2] != "ZOO" or zoo_writer] if args.real_mb else []
    content = Content(1990)
    rng = random.Random(7)
    large_tree = stage_large(args.out, args.large_mb)
    floor = {entry[0]: "large" for entry in large}
    floor["many"] = "many"
    if real:
        real_tree, flat_tree = stage_real(args.out, args.real_mb)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        big = [pool.submit(build_large, args.out, entry, zoo_writer, large_tree)
               for entry in large]
        made = [pool.submit(build_real, args.out, entry, zoo_writer) for entry in real]
        manifest = build_scale(args.out, [int(n) for n in args.scale.split()], content, rng,
                               pool)
        manifest["mixed"] = build_mixed(args.out, args.each, kinds, content, rng, zoo_writer,
                                        pool)
        manifest["many"] = build_many(args.out, content, args.members)
        for entry, future in zip(large, big):
            manifest[entry[0]] = future.result()
        if real:
            manifest["real-all"] = {}
        for entry, future in zip(real, made):
            tree = flat_tree if entry[4] else real_tree
            manifest[entry[0]] = {future.result(): tree}
            manifest["real-all"][archive_dir(entry[1])] = tree
            floor[entry[0]] = "real-flat" if entry[4] else "real"
    manifest["nest"] = build_nest(args.out, content, random.Random(5))
    shutil.rmtree(os.path.join(args.out, ".stage"), ignore_errors=True)
    manifest["bytes"] = {k: sum(v[0] for tree in sets.values() for v in tree.values())
                         for k, sets in manifest.items()}
    manifest["kinds"] = kinds
    manifest["floor"] = floor
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump(manifest, f)


if __name__ == "__main__":
    main()
