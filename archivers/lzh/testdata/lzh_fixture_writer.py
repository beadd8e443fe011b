# Writes LZH archives with level-0 headers and stored (-lh0-) members, so that tests can make
# archives no LHA program would: hostile names, wrong CRCs, unknown methods.
import struct


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def member(name, data, crc=None, method=b'-lh0-'):
    name = name.encode()
    body = (method + struct.pack('<IIIBB', len(data), len(data), 0x5A8B6000, 0x20, 0) +
            bytes([len(name)]) + name +
            struct.pack('<H', crc16(data) if crc is None else crc))
    return bytes([len(body), sum(body) & 0xff]) + body + data


def archive(members):
    return b''.join(member(*m) for m in members) + b'\0'
