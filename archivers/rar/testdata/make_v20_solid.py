#!/usr/bin/env python3
"""Writes v20_solid.rar: a solid archive of RAR 2.x of our own making, whose members' unpack
versions are 20, 26 and 20 again. Versions 20 and 26 are one stream: RAR 2.6 only added larger
files to the headers. The first member sends the code tables; the solid ones after it go on
with those tables and reach back into the members before them.

The packer is greedy LZ77 over one code table: the 256 literals and the 28 length codes in nine
bits each, the 48 distance codes in six.

    make_v20_solid.py [OUT]
"""
import sys

from rar_fixture import SIGNATURE, Bits, file_block, main_block, end_block

MAIN, DISTANCES, REPEATS = 298, 48, 28
LENGTH_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96,
               112, 128, 160, 192, 224]
LENGTH_BITS = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5]
# The distance classes: four of no extra bits, then two for each number of bits up to 15.
DISTANCE_BITS = [0, 0, 0, 0] + [(i - 2) // 2 for i in range(4, 34)] + [16] * 14
DISTANCE_BASE = [sum(1 << b for b in DISTANCE_BITS[:i]) for i in range(DISTANCES)]


def lengths():
    """The code length of every symbol: main (literals, then lengths from 270), distances,
    repeated lengths."""
    main = [9] * 256 + [0] * 14 + [9] * 28
    return main + [6] * DISTANCES + [0] * REPEATS


def canonical(code_lengths):
    """{symbol: (code, length)}: shorter codes first, in symbol order within a length."""
    codes, code = {}, 0
    for length in range(1, 16):
        for symbol, l in enumerate(code_lengths):
            if l == length:
                codes[symbol] = (code, length)
                code += 1
        code <<= 1
    return codes


def tables(bits):
    bits.put(0, 1)  # not audio
    bits.put(0, 1)  # no old lengths to add to
    # The level codes of lengths 0, 6 and 9, two bits each.
    levels = [0] * 19
    levels[0] = levels[6] = levels[9] = 2
    for l in levels:
        bits.put(l, 4)
    level_codes = canonical(levels)
    for l in lengths():
        bits.put(*level_codes[l])


def classify(value, bases, widths):
    for c in range(len(bases) - 1, -1, -1):
        if value >= bases[c]:
            assert value - bases[c] < 1 << widths[c]
            return c, value - bases[c]


class Packer:
    def __init__(self):
        self.history = b''
        table = lengths()
        self.main = canonical(table[:MAIN])
        self.distance = canonical(table[MAIN:MAIN + DISTANCES])

    def member(self, data, first):
        bits = Bits()
        if first:
            tables(bits)
        start = len(self.history)
        self.history += data
        at = start
        while at < len(self.history):
            distance, length = self.longest_match(at)
            if length < 3:
                bits.put(*self.main[self.history[at]])
                at += 1
                continue
            # Matches stay shorter than 0x2000 back, where the decoder adds no length of its own.
            c, extra = classify(length - 3, LENGTH_BASE, LENGTH_BITS)
            bits.put(*self.main[270 + c])
            bits.put(extra, LENGTH_BITS[c])
            d, extra = classify(distance - 1, DISTANCE_BASE, DISTANCE_BITS)
            bits.put(*self.distance[d])
            bits.put(extra, DISTANCE_BITS[d])
            at += length
        return bits.done()

    def longest_match(self, at):
        best = (0, 0)
        for distance in range(1, min(at, 0x1fff) + 1):
            length = 0
            while (length < 255 and at + length < len(self.history) and
                   self.history[at + length - distance] == self.history[at + length]):
                length += 1
            if length > best[1]:
                best = (distance, length)
        return best


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else __file__.replace('make_v20_solid.py',
                                                                 'v20_solid.rar')
    lines = [b'%d green bottles hanging on the wall,\r\n' % n for n in range(10, 0, -1)]
    members = [(b'VERSE1.TXT', 20, b''.join(lines[:4])), (b'VERSE2.TXT', 26, b''.join(lines[4:8])),
               (b'VERSE3.TXT', 20, b''.join(lines[8:]) + lines[0])]
    packer = Packer()
    archive = SIGNATURE + main_block(solid=True)
    for i, (name, version, data) in enumerate(members):
        packed = packer.member(data, first=i == 0)
        archive += file_block(name, data, packed, version, flags=0x10 if i else 0)
    open(out, 'wb').write(archive + end_block())


main()
