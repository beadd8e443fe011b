#!/usr/bin/env python3
"""Writes v15_solid.rar: a solid archive of RAR 1.5 of our own making, three text members packed
as literals only, each member going on from the adaptive state the one before left. As RAR 1.5
does, the archive header says solid and the members' own headers do not.

The packer keeps the decoder's state as it goes: the lists of literals and of flag bytes that
adapt as they are used, the running average that picks one of five fixed codes for a literal's
place, the weights of literals against matches, and the switch to literals only.

    make_v15_solid.py [OUT]
"""
import sys

from rar_fixture import SIGNATURE, Bits, file_block, main_block

# The five fixed codes of a place in a list (257 symbols), as runs of code lengths.
PLACES = [[(4, 8), (5, 8), (6, 8), (7, 9), (12, 224)],
          [(5, 4), (6, 40), (7, 16), (8, 16), (9, 4), (11, 47), (12, 130)],
          [(5, 2), (6, 5), (7, 46), (8, 64), (9, 116), (10, 24)],
          [(6, 2), (7, 14), (8, 202), (9, 33), (10, 6)],
          [(8, 255), (9, 2)]]


def canonical(runs):
    lengths = [length for length, count in runs for _ in range(count)]
    codes, code, prev = [], 0, lengths[0]
    for length in lengths:
        code <<= length - prev
        prev = length
        codes.append((code, length))
        code += 1
    return codes


CODES = [canonical(r) for r in PLACES]


class AdaptiveList:
    """Entries of a value (high byte) and a count (low byte); next[c], where the next entry with
    c uses goes."""

    def __init__(self, entries):
        self.entries, self.next = entries, [0] * 256

    def restart_counts(self):
        for block in range(8):
            for i in range(32):
                e = self.entries[block * 32 + i]
                self.entries[block * 32 + i] = (e & 0xff00) | (7 - block)
        self.next = [0] * 256
        for count in range(7):
            self.next[count] = (7 - count) * 32

    def place_of(self, value):
        return next(p for p, e in enumerate(self.entries) if e >> 8 == value)

    def use(self, place, limit):
        entry = self.entries[place]
        if entry & 0xff >= limit:
            self.restart_counts()
            entry = self.entries[place]
        to = self.next[entry & 0xff]
        self.next[entry & 0xff] = (to + 1) & 0xff
        self.entries[place] = self.entries[to]
        self.entries[to] = entry + 1


class Packer:
    def __init__(self):
        self.literals = AdaptiveList([i << 8 for i in range(256)])
        self.flag_bytes = AdaptiveList([((-i) & 0xff) << 8 for i in range(256)])
        self.literal_average = 0x3500
        self.literal_weight = self.match_weight = 0x80
        self.literal_run = 0

    def member(self, data):
        bits = Bits()
        flags_left, literal_mode = 0, False
        for byte in data:
            if not literal_mode:
                if flags_left == 0:
                    # Eight literals a flag byte: a literal is a 1 while literals outweigh matches.
                    assert self.match_weight <= self.literal_weight
                    place = self.flag_bytes.place_of(0xff)
                    bits.put(*CODES[2][place])
                    self.flag_bytes.use(place, 0xff)
                    flags_left = 8
                flags_left -= 1
            average = self.literal_average
            table = 4 if average > 0x75ff else 3 if average > 0x5dff else 2 if average > 0x35ff \
                else 1 if average > 0x0dff else 0
            place = self.literals.place_of(byte)
            bits.put(*CODES[table][place + 1 if literal_mode else place])
            if not literal_mode:
                if self.literal_run >= 16 and flags_left == 0:
                    literal_mode = True
                self.literal_run += 1
            self.literal_average += place
            self.literal_average -= self.literal_average >> 8
            self.literal_weight += 16
            if self.literal_weight > 0xff:
                self.literal_weight = 0x90
                self.match_weight >>= 1
            self.literals.use(place, 0xa1)
        return bits.done()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else __file__.replace('make_v15_solid.py',
                                                                 'v15_solid.rar')
    lines = [b'%d bottles of beer on the wall, %d bottles of beer.\r\n' % (n, n)
             for n in range(99, 0, -1)]
    members = [(b'BEER1.TXT', b''.join(lines[:30])), (b'BEER2.TXT', b''.join(lines[30:70])),
               (b'BEER3.TXT', b''.join(lines[70:]))]
    packer = Packer()
    archive = SIGNATURE + main_block(solid=True)
    for name, data in members:
        # Four bytes past the last code, which unar's reader looks ahead into.
        archive += file_block(name, data, packer.member(data) + bytes(4), 15)
    open(out, 'wb').write(archive)


main()
