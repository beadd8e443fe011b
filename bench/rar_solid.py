"""Makes a large solid RAR 5 archive from a small one that RAR made: the one member's packed
data again and again, each copy a solid member that goes on from the window the one before
left. A RAR 5 stream refers only to its own bytes, by distances back, so every copy unpacks to
the same bytes: real compressed data and tables, as much of it as a timing needs.

    rar_solid.py SOURCE.RAR COPIES OUT.RAR
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'archivers', 'rar', 'testdata'))
import rar5_fixture as f  # noqa: E402


def vint(data, at):
    value, shift = 0, 0
    while True:
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def first_file(data):
    """(name, unpacked size, CRC, compression information, packed data) of the first file."""
    at = 8
    while at < len(data):
        size, body = vint(data, at + 4)
        end = body + size
        kind, p = vint(data, body)
        flags, p = vint(data, p)
        extra = data_size = 0
        if flags & 1:
            extra, p = vint(data, p)
        if flags & 2:
            data_size, p = vint(data, p)
        if kind == 2:
            file_flags, p = vint(data, p)
            unpacked, p = vint(data, p)
            _, p = vint(data, p)  # attributes
            if file_flags & 2:
                p += 4
            crc = struct.unpack('<I', data[p:p + 4])[0] if file_flags & 4 else 0
            p += 4 if file_flags & 4 else 0
            info, p = vint(data, p)
            _, p = vint(data, p)  # host
            name_size, p = vint(data, p)
            name = data[p:p + name_size].decode()
            return name, unpacked, crc, info, data[end:end + data_size]
        at = end + data_size
    sys.exit('no file in ' + sys.argv[1])


def main():
    source, copies, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    name, unpacked, crc, info, packed = first_file(open(source, 'rb').read())
    stem, ext = os.path.splitext(name)
    with open(out, 'wb') as w:
        w.write(f.SIGNATURE + f.main_header(solid=True))
        for i in range(copies):
            w.write(f.member('%s%05d%s' % (stem, i, ext), b'', size=unpacked, crc=crc,
                             packed=packed, info=info | (0x40 if i else 0)))
        w.write(f.end_header())


main()
