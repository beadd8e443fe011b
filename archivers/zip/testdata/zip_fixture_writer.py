# A small writer of ZIP archives byte by byte, for the reader's tests: members with any method
# number, extra fields that differ between the local header and the central directory, bytes
# in front of and behind the archive, a missing central directory.
import struct, zlib


def member(name, data, method=0, packed=None, flags=0, host=0, external=0, local_extra=b'',
           central_extra=b'', crc=None, size=None, dos_time=0x6000, dos_date=0x5A21):
    """One member: data is what it holds, packed what is stored (data itself by default)."""
    if isinstance(name, str):
        name = name.encode()
    return dict(name=name, packed=data if packed is None else packed, method=method,
                flags=flags, host=host, external=external, local_extra=local_extra,
                central_extra=central_extra, crc=zlib.crc32(data) if crc is None else crc,
                size=len(data) if size is None else size, time=dos_time, date=dos_date)


def archive(members, front=b'', behind=b'', directory=True, count=None):
    """The archive's bytes; its offsets count from the ZIP data's start, as a stub would leave
    them. count is what the end record says of the members, their number by default; a writer
    without ZIP64 keeps its low 16 bits."""
    out, central, size = [], [], 0
    for m in members:
        local = struct.pack('<4sHHHHHIIIHH', b'PK\3\4', 20, m['flags'], m['method'], m['time'],
                            m['date'], m['crc'], len(m['packed']), m['size'], len(m['name']),
                            len(m['local_extra'])) + m['name'] + m['local_extra'] + m['packed']
        central.append(struct.pack('<4sBBHHHHHIIIHHHHHII', b'PK\1\2', 20, m['host'], 20,
                                   m['flags'], m['method'], m['time'], m['date'], m['crc'],
                                   len(m['packed']), m['size'], len(m['name']),
                                   len(m['central_extra']), 0, 0, 0, m['external'], size) +
                       m['name'] + m['central_extra'])
        out.append(local)
        size += len(local)
    if directory:
        cd = b''.join(central)
        n = (len(members) if count is None else count) & 0xFFFF
        out.append(cd + struct.pack('<4sHHHHIIH', b'PK\5\6', 0, 0, n, n, len(cd), size, 0))
    return front + b''.join(out) + behind


def extra(field_id, payload):
    return struct.pack('<HH', field_id, len(payload)) + payload


def unicode_path(stored_name, utf8_name, crc=None):
    return extra(0x7075, struct.pack('<BI', 1, zlib.crc32(stored_name) if crc is None else crc) +
                 utf8_name.encode())


def _update(keys, c):
    keys[0] = ~zlib.crc32(bytes([c]), ~keys[0] & 0xFFFFFFFF) & 0xFFFFFFFF
    keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
    keys[2] = ~zlib.crc32(bytes([keys[1] >> 24]), ~keys[2] & 0xFFFFFFFF) & 0xFFFFFFFF


def encrypted(packed, password, check):
    """PKWARE's traditional encryption with a fixed header: the same bytes on every run."""
    keys = [0x12345678, 0x23456789, 0x34567890]
    for c in password.encode():
        _update(keys, c)
    out = bytearray()
    for c in bytes(range(1, 12)) + bytes([check]) + packed:
        t = (keys[2] | 2) & 0xFFFF
        out.append(c ^ ((t * (t ^ 1)) >> 8) & 0xFF)
        _update(keys, c)
    return bytes(out)


class _Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, n):
        self.value |= value << self.count
        self.count += n

    def code(self, code, n):  # Huffman codes go most significant bit first
        self.put(int(format(code, '0%db' % n)[::-1], 2), n)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, 'little')


def deflate64_fixed(literals, length, distance):
    """Deflate64 in one fixed-code block: the literals, then one match of length 3 to 65538
    (length code 285, 16 extra bits) at a distance of 32769 to 49152 (distance code 30)."""
    bits = _Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    for c in literals:
        if c < 144:
            bits.code(0x30 + c, 8)
        else:
            bits.code(0x190 + c - 144, 9)
    bits.code(0xC0 + 285 - 280, 8)
    bits.put(length - 3, 16)
    bits.code(30, 5)
    bits.put(distance - 32769, 14)
    bits.code(0, 7)
    return bits.bytes()


def as_ae1(data, contents):
    """A WinZip AE-2 archive made AE-1: the version in each AES field set to 1 and each
    member's CRC (contents: name to bytes) filled in, in the local header and the directory."""
    b = bytearray(data.replace(b'\x01\x99\x07\x00\x02\x00AE', b'\x01\x99\x07\x00\x01\x00AE'))
    end = b.rfind(b'PK\5\6')
    count, _, at = struct.unpack('<HII', b[end + 10:end + 20])
    for _ in range(count):
        name_size, extra_size, comment_size = struct.unpack('<HHH', b[at + 28:at + 34])
        name = bytes(b[at + 46:at + 46 + name_size]).decode()
        local = struct.unpack('<I', b[at + 42:at + 46])[0]
        if name in contents:
            crc = struct.pack('<I', zlib.crc32(contents[name]))
            b[at + 16:at + 20] = crc
            b[local + 14:local + 18] = crc
        at += 46 + name_size + extra_size + comment_size
    return bytes(b)
