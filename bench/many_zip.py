#!/usr/bin/env python3
"""many_zip.py FILE N: a zip of N empty stored entries, 1,000 to a folder.

What a restore of many entries costs without the cost of their data: 1,000,000
entries take about 100 MB, 10,000,000 about 1 GB. Past 65,535 entries the
archive ends with the ZIP64 records. Written record by record, the central
directory through a second file, so that making it takes little memory."""
import os
import shutil
import struct
import sys

path, n = sys.argv[1], int(sys.argv[2])
stamp = (((2025 - 1980) << 9 | 4 << 5 | 30) << 16) | (12 << 11)  # 2025-04-30 12:00
part, cd_part = path + ".part", path + ".cd"
offset = 0
with open(part, "wb", buffering=1 << 20) as f, open(cd_part, "wb", buffering=1 << 20) as cd:
    for i in range(n):
        name = f"d{i // 1000:05}/f{i:08}".encode()
        f.write(struct.pack("<IHHHIIIIHH", 0x04034B50, 10, 0, 0, stamp, 0, 0, 0, len(name), 0) + name)
        cd.write(struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x031E, 10, 0, 0, stamp, 0, 0, 0,
                             len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name)
        offset += 30 + len(name)
cd_size = os.path.getsize(cd_part)
assert offset + cd_size < 1 << 32, "offsets past 4 GiB need ZIP64 extra fields"
with open(part, "ab") as f, open(cd_part, "rb") as cd:
    shutil.copyfileobj(cd, f, 1 << 20)
    end = offset + cd_size
    many = n > 0xFFFF
    if many:
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, cd_size, offset))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, end, 1))
    count = 0xFFFF if many else n
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, offset, 0))
os.remove(cd_part)
os.rename(part, path)
