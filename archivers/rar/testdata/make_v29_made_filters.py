#!/usr/bin/env python3
"""Writes v29_made_filters.rar: a RAR 3 archive of our own making for the three standard filters
that no archive of the test suites we draw on uses. Each member is data put through the packer's
side of a filter (E8 in two blocks, RGB, Itanium), then sent as LZ literals with the filter's
record before them; the header's CRC is that of the data before the filter.

The standard programs are known by their length and CRC-32 alone, so the archive carries
programs of our own with those fingerprints, not RARLAB's. Given a file of the real programs
(--programs FILE, lines "name hex"), it carries those instead: an extractor that runs the
programs on its virtual machine (unar) then checks the archive.

    make_v29_made_filters.py [--programs FILE] [OUT]
"""
import random
import struct
import sys
import zlib

from rar_fixture import SIGNATURE, Bits, end_block, file_block, main_block

FINGERPRINTS = {'e8': (53, 0xad576887), 'rgb': (149, 0x1c2c5dc8), 'itanium': (120, 0x3769893f)}


def made_program(size, crc, seed):
    """size bytes whose CRC-32 is crc and whose first byte is the exclusive or of the others:
    random bytes, then bytes 1 to 5 solved for (the CRC is affine in the bits, over GF(2))."""
    rnd = random.Random(seed)
    base = bytearray(rnd.getrandbits(8) for _ in range(size))

    def with_free(bits):
        b = bytearray(base)
        for i in range(40):
            if bits >> i & 1:
                b[1 + i // 8] ^= 1 << (i % 8)
        b[0] = 0
        for x in b[1:]:
            b[0] ^= x
        return b

    zero = zlib.crc32(with_free(0))
    columns = [zlib.crc32(with_free(1 << i)) ^ zero for i in range(40)]
    # Gaussian elimination: which free bits give crc ^ zero.
    rows = []  # (pivot bit of the CRC, mask of free bits, value)
    for i, col in enumerate(columns):
        mask = 1 << i
        for pivot, m, v in rows:
            if col >> pivot & 1:
                col ^= v
                mask ^= m
        if col:
            rows.append((col.bit_length() - 1, mask, col))
    want, chosen = crc ^ zero, 0
    for pivot, m, v in sorted(rows, reverse=True):
        if want >> pivot & 1:
            want ^= v
            chosen ^= m
    assert want == 0
    code = bytes(with_free(chosen))
    assert zlib.crc32(code) == crc and len(code) == size
    return code


def put_number(bits, v):
    """A number as a filter's code has them."""
    if v < 16:
        bits.put(0, 2)
        bits.put(v, 4)
    elif v < 256:
        bits.put(1, 2)
        bits.put(v, 8)
    elif v < 65536:
        bits.put(2, 2)
        bits.put(v, 16)
    else:
        bits.put(3, 2)
        bits.put(v, 32)


def literal(bits, symbol):
    """The main code: symbols 0 to 253 in 8 bits, 254 to 257 in 9."""
    if symbol < 254:
        bits.put(symbol, 8)
    else:
        bits.put(0b111111100 + symbol - 254, 9)


def tables(bits):
    bits.put(0, 1)  # LZ, not PPMd
    bits.put(0, 1)  # no old lengths
    levels = [0] * 20
    levels[8], levels[9], levels[18], levels[19] = 1, 2, 3, 3  # codes 0, 10, 110, 111
    for length in levels:
        bits.put(length, 4)
    for _ in range(254):
        bits.put(0b0, 1)
    for _ in range(4):
        bits.put(0b10, 2)
    bits.put(0b111, 3)  # 127 + 11 zeros
    bits.put(127, 7)
    bits.put(0b110, 3)  # 5 + 3 zeros
    bits.put(5, 3)


def filter_record(bits, number, new, start, length, regs, program):
    code = Bits()
    first = 0x20
    if new:
        first |= 0x80
        put_number(code, number)  # 0 starts the filters afresh
    put_number(code, start)
    put_number(code, length)
    if regs:
        first |= 0x10
        code.put(sum(1 << r for r in regs), 7)
        for r in sorted(regs):
            put_number(code, regs[r])
    if new:
        put_number(code, len(program))
        for b in program:
            code.put(b, 8)
    body = code.done()
    literal(bits, 257)
    if len(body) <= 6:
        bits.put(first | (len(body) - 1), 8)
    elif len(body) <= 262:
        bits.put(first | 6, 8)
        bits.put(len(body) - 7, 8)
    else:
        bits.put(first | 7, 8)
        bits.put(len(body), 16)
    for b in body:
        bits.put(b, 8)


def stream(blocks):
    """blocks: (filter name or None, number, new, regs, packed bytes)."""
    bits = Bits()
    tables(bits)
    for name, number, new, regs, data in blocks:
        if name:
            filter_record(bits, number, new, 0, len(data), regs, PROGRAMS[name])
        for b in data:
            literal(bits, b)
    literal(bits, 256)
    bits.put(0, 1)  # the end of the file
    bits.put(0, 1)  # and no new tables after it
    return bits.done()


def e8_pack(data, file_offset):
    """The packer's side of E8: a call's relative address made absolute."""
    data = bytearray(data)
    at = 0
    while at < len(data) - 4:
        op = data[at]
        at += 1
        if op != 0xe8:
            continue
        offset = (at + file_offset) & 0xffffffff
        rel = struct.unpack_from('<I', data, at)[0]
        for stored in ((rel + offset) & 0xffffffff, (rel - 0x1000000) & 0xffffffff, rel):
            if e8_unpack_one(stored, offset) == rel:
                struct.pack_into('<I', data, at, stored)
                break
        else:
            raise ValueError('an address the filter cannot carry')
        at += 4
    return bytes(data)


def e8_unpack_one(stored, offset):
    if stored & 0x80000000:
        return (stored + 0x1000000) & 0xffffffff if not (stored + offset) & 0x80000000 else stored
    if (stored - 0x1000000) & 0x80000000:
        return (stored - offset) & 0xffffffff
    return stored


def x86_like(rnd, size):
    """Random bytes with calls to near and far places, before the file's start and past it."""
    out = bytearray(rnd.getrandbits(8) for _ in range(size))
    for at in range(0, size - 5, 23):
        out[at] = 0xe8
        kind = rnd.randrange(4)
        rel = (rnd.randrange(-at, size - at) if kind < 2 else
               rnd.randrange(-0x800000, -at - 1) if kind == 2 else rnd.randrange(0x1000000, 1 << 31))
        struct.pack_into('<I', out, at + 1, rel & 0xffffffff)
    return bytes(out)


def rgb_pack(image, stride, red_at):
    n = len(image)
    planes = bytearray(image)
    for i in range(red_at, n - 2, 3):
        planes[i] = (image[i] - image[i + 1]) & 0xff
        planes[i + 2] = (image[i + 2] - image[i + 1]) & 0xff
    out = bytearray()
    for c in range(3):
        prev = 0
        for i in range(c, n, 3):
            predicted = prev
            if i >= stride:
                up, up_left = planes[i - stride + 3], planes[i - stride]
                pa, pb, pc = abs(up - up_left), abs(prev - up_left), abs(prev + up - 2 * up_left)
                predicted = prev if pa <= pb and pa <= pc else up if pb <= pc else up_left
            out.append((predicted - planes[i]) & 0xff)
            prev = planes[i]
    return bytes(out)


def picture(rnd, width, height):
    """Smooth colours with some noise, three bytes a pixel."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            for c in range(3):
                out.append((x * (3 + c) + y * (5 - c) + rnd.randrange(9)) & 0xff)
    return bytes(out)


SLOTS = [4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0]


def itanium_pack(data, file_offset):
    """The packer's side: a branch's target (in bundles) made absolute."""
    data = bytearray(data)
    bundle = file_offset >> 4
    at = 0
    while at < len(data) - 21:
        kind = (data[at] & 0x1f) - 0x10
        if kind >= 0:
            for slot in range(3):
                if not SLOTS[kind] >> slot & 1:
                    continue
                start = slot * 41 + 5
                word = int.from_bytes(data[at:at + 16], 'little')
                if word >> (start + 37) & 0xf != 5:
                    continue
                target = word >> (start + 13) & 0xfffff
                word &= ~(0xfffff << (start + 13))
                word |= ((target + bundle) & 0xfffff) << (start + 13)
                data[at:at + 16] = word.to_bytes(16, 'little')
        at += 16
        bundle += 1
    return bytes(data)


def bundles(rnd, count):
    """Bundles of every template, their slots' opcodes often those of a branch."""
    out = bytearray()
    for i in range(count):
        word = rnd.getrandbits(128)
        word = word & ~0x1f | (0x10 + i % 16)
        for slot in range(3):
            if rnd.randrange(2):
                start = slot * 41 + 5
                word = word & ~(0xf << (start + 37)) | 5 << (start + 37)
        out += word.to_bytes(16, 'little')
    return bytes(out)


def archive(members):
    out = SIGNATURE + main_block()
    for name, data, packed in members:
        out += file_block(name, data, packed, 29, host=2, dos_time=0x5a210000)
    return out + end_block()


def main():
    args = sys.argv[1:]
    global PROGRAMS
    PROGRAMS = {n: made_program(size, crc, n) for n, (size, crc) in FINGERPRINTS.items()}
    if args[:1] == ['--programs']:
        for line in open(args[1]):
            name, code = line.split()
            if name in PROGRAMS:
                PROGRAMS[name] = bytes.fromhex(code)
        args = args[2:]
    out = args[0] if args else __file__.replace('make_v29_made_filters.py', 'v29_made_filters.rar')
    rnd = random.Random(29)

    code = x86_like(rnd, 6000)
    e8 = stream([('e8', 0, True, {}, e8_pack(code[:4000], 0)),
                 ('e8', 0, False, {}, e8_pack(code[4000:], 4000))])
    image = picture(rnd, 24, 10)
    rgb = stream([('rgb', 0, True, {0: 24 * 3, 1: 2}, rgb_pack(image, 24 * 3, 2))])
    ia64 = bundles(rnd, 64)
    itanium = stream([('itanium', 0, True, {}, itanium_pack(ia64, 0))])
    members = [(b'calls.bin', code, e8), (b'picture.bmp', image, rgb),
               (b'bundles.bin', ia64, itanium)]
    open(out, 'wb').write(archive(members))


main()
