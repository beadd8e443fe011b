"""Writes RAR 5 archives of stored members, for the tests: no Debian tool writes RAR.

    member(name, data, ...)        one file header and its data
    archive(members, ...)          a whole archive
    volumes(name, data, sizes)     one member split over a volume set, one archive a volume
"""
import struct
import zlib

from rar_fixture import Bits

SIGNATURE = b'Rar!\x1a\x07\x01\x00'


def vint(n):
    out = b''
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out += bytes([b | 0x80])
        else:
            return out + bytes([b])


def block(kind, flags, body, extra=b'', data=None):
    """A header (CRC, size, type, flags, extra and data sizes, body, extra) and its data."""
    if extra:
        flags |= 0x0001
    if data is not None:
        flags |= 0x0002
    fields = vint(kind) + vint(flags)
    if extra:
        fields += vint(len(extra))
    if data is not None:
        fields += vint(len(data))
    fields += body + extra
    header = vint(len(fields)) + fields
    return struct.pack('<I', zlib.crc32(header)) + header + (data or b'')


def main_header(volume=False, number=None, solid=False):
    flags = (0x0001 if volume else 0) | (0x0004 if solid else 0)
    body = b''
    if number is not None:
        flags |= 0x0002
        body = vint(number)
    return block(1, 0, vint(flags) + body)


def end_header(more=False):
    return block(5, 0, vint(0x0001 if more else 0))


def member(name, data, crc=None, mtime=1000000000, mode=0o644, directory=False, unix=True,
           split_before=False, split_after=False, packed=None, info=0, extra=b'', size=None):
    """A file header. packed: the bytes stored (data by default); crc: the CRC written (of the
    data by default); info: the compression information (0: stored); size: the unpacked size
    written (the data's by default)."""
    packed = data if packed is None else packed
    flags = 0x0002 | 0x0004 | (0x0001 if directory else 0)
    body = vint(flags) + vint(len(data) if size is None else size) + vint(mode if unix else 0x20)
    body += struct.pack('<I', mtime)
    body += struct.pack('<I', zlib.crc32(data) if crc is None else crc)
    name_bytes = name.encode()
    body += vint(info) + vint(1 if unix else 0) + vint(len(name_bytes)) + name_bytes
    block_flags = (0x0008 if split_before else 0) | (0x0010 if split_after else 0)
    return block(2, block_flags, body, extra, None if directory else packed)


def service(name, data):
    """A service header, such as the archive comment CMT."""
    name_bytes = name.encode()
    body = vint(0x0004) + vint(len(data)) + vint(0) + struct.pack('<I', zlib.crc32(data))
    body += vint(0) + vint(0) + vint(len(name_bytes)) + name_bytes
    return block(3, 0, body, b'', data)


def archive(members, comment=None, solid=False):
    out = SIGNATURE + main_header(solid=solid)
    if comment is not None:
        out += service('CMT', comment)
    return out + b''.join(members) + end_header()


def volumes(name, data, sizes):
    """The volumes of a set holding one member, split after the given sizes; each part's CRC
    is that of its own bytes, the last one's that of the whole data."""
    parts, at = [], 0
    for size in sizes:
        parts.append(data[at:at + size])
        at += size
    parts.append(data[at:])
    out = []
    for i, part in enumerate(parts):
        last = i == len(parts) - 1
        head = SIGNATURE + main_header(volume=True, number=i if i else None)
        crc = zlib.crc32(data) if last else zlib.crc32(part)
        body = member(name, data, crc=crc, split_before=i > 0, split_after=not last, packed=part)
        out.append(head + body + end_header(more=not last))
    return out


def stream(lengths, codes):
    """A RAR 5 stream of one block: its code tables from lengths ({table index: code length},
    the main table's 306 symbols first, then 64 distances, 16 low distances and 44 repeated
    lengths; every length sent with a bit-length code of five bits for each of its twenty
    symbols), then codes, a list of (value, bit count)."""
    b = Bits()
    for _ in range(20):
        b.put(5, 4)
    table = [lengths.get(i, 0) for i in range(430)]
    i = 0
    while i < len(table):
        if table[i]:
            b.put(table[i], 5)
            i += 1
            continue
        run = 0
        while i + run < len(table) and not table[i + run] and run < 138:
            run += 1
        if run >= 11:
            b.put(19, 5)
            b.put(run - 11, 7)
        elif run >= 3:
            b.put(18, 5)
            b.put(run - 3, 3)
        else:
            for _ in range(run):
                b.put(0, 5)
        i += run
    for value, count in codes:
        b.put(value, count)
    bit_size = b.bit_count() % 8 or 8
    body = b.done()
    size = len(body)
    flags = 0x80 | 0x40 | (1 << 3) | (bit_size - 1)
    check = (0x5A ^ flags ^ size ^ (size >> 8) ^ (size >> 16)) & 0xFF
    return bytes([flags, check]) + struct.pack('<H', size) + body


def compressed(literal, filter_type, filter_length, channels=1, count=4):
    """A filter over the next filter_length bytes, then count copies of the byte literal. Only
    the literal and the filter symbol have codes, one bit each (0 and 1)."""
    codes = [(1, 1), (0, 2), (0, 8), (0, 2), (filter_length, 8), (filter_type, 3)]
    if filter_type == 0:
        codes.append((channels - 1, 5))
    return stream({literal: 1, 256: 1}, codes + [(0, 1)] * count)


def match(distance):
    """Two bytes copied from distance (1 to 4) back: in a solid member, from the member before.
    Main symbol 262 (length slot 0: two bytes) and distance slot distance - 1, each one of two
    one-bit codes, the lower symbol's code 0."""
    slot = distance - 1
    other = 1 if slot == 0 else 0
    lengths = {65: 1, 262: 1, 306 + slot: 1, 306 + other: 1}
    return stream(lengths, [(1, 1), (1 if slot > other else 0, 1)])
