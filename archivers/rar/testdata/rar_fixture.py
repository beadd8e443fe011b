"""What the scripts that write RAR test data share: bits written highest first, as every RAR
decoder reads them, and the blocks of RAR 1.5 to 4.x.

    Bits()                                 put(value, width), bit_count(), done()
    block(kind, flags, body)               a block with its CRC-16
    main_block(solid)                      the archive's header
    file_block(name, data, packed, ...)    a file's header and its packed data
    end_block()                            the archive's end
"""
import struct
import zlib

SIGNATURE = b'Rar!\x1a\x07\x00'


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def bit_count(self):
        return 8 * len(self.out) + self.n

    def done(self):
        """The bytes, the last one filled up with zero bits."""
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def block(kind, flags, body):
    head = struct.pack('<BHH', kind, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xffff) + head


def main_block(solid=False):
    return block(0x73, 0x0008 if solid else 0, struct.pack('<HI', 0, 0))


def file_block(name, data, packed, version, host=0, dos_time=0x1c210000, flags=0):
    """A file's header for data packed by the given unpack version (method 0x33), with the
    attributes of an ordinary DOS file, then its packed bytes. flags: 0x10 for a solid member,
    the window's bits (0x00E0) for a dictionary larger than 64 KB."""
    body = struct.pack('<IIBIIBBHI', len(packed), len(data), host, zlib.crc32(data), dos_time,
                       version, 0x33, len(name), 0x20) + name
    return block(0x74, 0x8000 | flags, body) + packed


def end_block():
    return block(0x7b, 0x4000, b'')
