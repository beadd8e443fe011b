#!/usr/bin/env python3
"""Makes the seeds of rar15_fuzz, rar20_fuzz and rar29_fuzz from the archives in testdata/: the
packed bytes of one member, or of two members one after the other (the second solid where the
archive has it so), behind the seven bytes of setting that rar_old_fuzz.cc reads. A long member
gives only its first bytes, which still decode up to where they stop."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 6000  # packed bytes per seed


def members(name):
    """(version, solid, dictionary bits, size, packed bytes) of each packed file of an archive."""
    d = open(os.path.join(HERE, 'testdata', name), 'rb').read()
    out, at = [], 7
    while at + 11 <= len(d):
        _, kind, flags, size = struct.unpack_from('<HBHH', d, at)
        data = struct.unpack_from('<I', d, at + 7)[0] if flags & 0x8000 or kind == 0x74 else 0
        if kind == 0x74 and (flags >> 5) & 7 != 7 and d[at + 25] != 0x30:
            unpacked = struct.unpack_from('<I', d, at + 11)[0]
            out.append((d[at + 24], bool(flags & 0x10), (flags >> 5) & 7, unpacked,
                        d[at + size:at + size + data]))
        if kind == 0x7b or size < 7:
            break
        at += size + data
    return out


def seed(family, name, first, second=None):
    _, _, dict_bits, size1, packed1 = first
    packed1 = packed1[:LIMIT]
    size2, packed2, solid = 0, b'', False
    if second:
        _, solid, _, size2, packed2 = second
        packed2 = packed2[:LIMIT]
    setting = min(dict_bits, 6) | (8 if solid else 0) | 0x30
    head = struct.pack('<BHHH', setting, len(packed1), (size1 + 3) // 4 & 0xffff,
                       (size2 + 3) // 4 & 0xffff)
    path = os.path.join(HERE, 'fuzz_seeds', family, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(head + packed1 + packed2)


def main():
    rar15 = members('v15_Rar15.rar')
    seed('rar15', 'text', rar15[2])
    seed('rar15', 'exe_then_jpg', rar15[0], rar15[1])
    solid15 = members('v15_solid.rar')
    seed('rar15', 'solid', solid15[0], (15, True) + solid15[1][2:])
    lz20 = members('v20_lz.rar')
    audio20 = members('v20_audio.rar')
    seed('rar20', 'text', lz20[3])
    seed('rar20', 'class_then_faq', lz20[0], lz20[2])
    seed('rar20', 'audio', audio20[0])
    seed('rar20', 'solid', *members('v20_solid.rar')[:2])
    seed('rar29', 'solid', *members('v29_solid.rar'))
    seed('rar29', 'solid9', *members('v29_solid9.rar')[:2])
    seed('rar29', 'e8e9_delta', members('v29_filters.rar')[0])
    seed('rar29', 'unknown_filter', members('v29_unknown_filter.rar')[0])
    made = members('v29_made_filters.rar')
    seed('rar29', 'e8_then_rgb', made[0], made[1])
    seed('rar29', 'itanium', made[2])
    seed('rar29', 'ppmd_then_solid_ppmd', *members('v29_ppmd_solid.rar'))
    seed('rar29', 'ppmd', members('v29_ppmd_kept.rar')[0])
    seed('rar29', 'lz_then_ppmd', *members('v29_audio_ppmd.rar'))


main()
