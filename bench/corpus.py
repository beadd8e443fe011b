#!/usr/bin/env python3
"""Builds the benchmark corpus with Debian's archive creators.

Sets, each a directory under OUT:
  small-zip/  COUNT small ZIP archives (a few files, tens of KB each)
  mixed/      EACH archives of every kind: ZIP, LZH, ARJ, ARC, PAK (an ARC file under that
              name) and ZOO (when a ZOO writer is given)
  large-zip/  one ZIP of about LARGE_MB unpacked
  large-arj/  one ARJ of about LARGE_MB unpacked
  nest/       a five-level nest: ZIP in ARJ in LZH in ZIP in ZIP

OUT/manifest.json holds, for each set, what a complete unpacking of each archive must yield:
{set: {archive directory: {relative path in lower case: [size, md5]}}}. For the nest it is the
fully unpacked tree, the inner archives gone, as a recursive unpacker that deletes what it
unpacked in the nested levels leaves it.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import shutil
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


def make_archive(kind, i, name, stage, dest, zoo_writer):
    """Packs every file under stage into dest/name with the creator of that kind. The archive
    is made inside stage and moved: arj keeps its temporary file beside the archive, and
    creators running side by side in one directory would share it."""
    files = sorted(os.path.relpath(os.path.join(d, f), stage)
                   for d, _, fs in os.walk(stage) for f in fs)
    # arc and arj insist on their own extension; a PAK is an ARC file under another name.
    tmp = os.path.join(stage, "_OUT." + ("ARC" if kind == "PAK" else kind))
    if kind == "ZIP":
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


def build_sets(out, small, each, kinds, zoo_writer, pool):
    content = Content(1990)
    rng = random.Random(7)
    scratch = os.path.join(out, ".stage")
    jobs = {"small-zip": [], "mixed": []}
    os.makedirs(os.path.join(out, "small-zip"))
    for i in range(small):
        name = "S%04d.ZIP" % (i + 1)
        jobs["small-zip"].append(("ZIP", i, name, os.path.join(out, "small-zip"),
                              small_members(content, rng), scratch, zoo_writer))
    os.makedirs(os.path.join(out, "mixed"))
    for kind in kinds:
        for i in range(each):
            name = "%s%04d.%s" % (PREFIX[kind], i + 1, kind)
            jobs["mixed"].append((kind, i, name, os.path.join(out, "mixed"),
                                  small_members(content, rng), scratch, zoo_writer))
    manifest = {}
    for key, js in jobs.items():
        manifest[key] = {archive_dir(n): t for n, t in pool.map(build_one, js)}
    return content, manifest


def build_large(out, content, large_mb, kind, name):
    dest = os.path.join(out, "large-" + kind.lower())
    os.makedirs(dest)
    stage = os.path.join(out, ".stage", name)
    total = large_mb << 20
    count = max(1, round(large_mb / 25))
    members = []
    for i in range(count):
        members.append(("DATA%02d.DAT" % (i + 1), content.large(total // count)))
    members.append(("README.TXT", content.text(4000)))
    write_members(stage, members)
    del members
    tree = expected_tree(stage)
    make_archive(kind, 0, name, stage, dest, None)
    shutil.rmtree(stage)
    return {archive_dir(name): tree}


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
    ap.add_argument("--small", type=int, default=300, help="number of small ZIPs")
    ap.add_argument("--each", type=int, default=50, help="archives of each kind in mixed/")
    ap.add_argument("--large-mb", type=int, default=200, help="unpacked size of the large ones")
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
        zoo_writer = [args.zoo_writer]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        content, manifest = build_sets(args.out, args.small, args.each, kinds, zoo_writer, pool)
        large = pool.map(lambda k: build_large(args.out, Content(k[2]), args.large_mb, k[0], k[1]),
                         [("ZIP", "BIGZIP.ZIP", 11), ("ARJ", "BIGARJ.ARJ", 12)])
        manifest["large-zip"], manifest["large-arj"] = list(large)
    manifest["nest"] = build_nest(args.out, content, random.Random(5))
    shutil.rmtree(os.path.join(args.out, ".stage"), ignore_errors=True)
    manifest["kinds"] = kinds
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump(manifest, f)


if __name__ == "__main__":
    main()
