# Writes the archives of the name and link tests into the current folder:
#   absolute.zip  entry names with a root, and one that climbs after it
#   links.zip     link entries packed by every method, inside and outside
#   names.zip     names without the UTF-8 flag from DOS and Unix hosts
# "list ARCHIVE" prints the names as Python's zipfile decodes them, one a line.
import lzma
import struct
import subprocess
import sys
import zipfile
import zlib

LINK = (0o120777 << 16)


def raw_zip(path, entries):
    """entries: (name bytes, method, packed, data, host, external attributes)"""
    out, central = bytearray(), bytearray()
    for name, method, packed, data, host, attr in entries:
        offset = len(out)
        crc = zlib.crc32(data)
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 63, 0, method, 0, 0x5A8C, crc, len(packed), len(data),
                           len(name), 0) + name + packed
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, (host << 8) | 63, 63, 0, method, 0, 0x5A8C, crc,
                               len(packed), len(data), len(name), 0, 0, 0, 0, attr, offset) + name
    at = len(out)
    out += central + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(central), at, 0)
    open(path, 'wb').write(out)


def add(z, name, text, method=zipfile.ZIP_STORED, host=3, attr=0o100644 << 16):
    i = zipfile.ZipInfo(name, (2025, 4, 12, 12, 0, 0))
    i.create_system = host
    i.external_attr = attr
    i.compress_type = method
    z.writestr(i, text)


def absolute():
    with zipfile.ZipFile('absolute.zip', 'w') as z:
        add(z, '/test.txt', 'root')
        add(z, 'C:\\x.txt', 'drive', host=0, attr=0x20)
        add(z, '\\\\server\\share\\s.txt', 'share', host=0, attr=0x20)
        add(z, '/../up.txt', 'climb')
        add(z, 'plain.txt', 'plain')


def links():
    with zipfile.ZipFile('links-a.zip', 'w') as z:
        add(z, 'a/b/f.txt', 'f')
        add(z, 'd/a/b/f.txt', 'df')
        add(z, 'd/in3', 'a/b/../../a/b/f.txt', zipfile.ZIP_DEFLATED, attr=LINK)
        add(z, 'd/link2', '../a/./b/../../a/b/f.txt', zipfile.ZIP_DEFLATED, attr=LINK)
        add(z, 'stored', 'a/b/f.txt', attr=LINK)
        add(z, 'deflated', 'a/b/f.txt', zipfile.ZIP_DEFLATED, attr=LINK)
        add(z, 'bzip2', 'a/b/f.txt', zipfile.ZIP_BZIP2, attr=LINK)
        add(z, 'lzma', 'a/b/f.txt', zipfile.ZIP_LZMA, attr=LINK)
        add(z, 'dotlink', '.', attr=LINK)
        add(z, 'esc', 'dotlink/../outside', attr=LINK)
        add(z, 'up', 'a/../../outside', zipfile.ZIP_BZIP2, attr=LINK)
    # zipfile writes neither xz (95) nor zstd (93): those members are written by hand
    text = b'a/b/f.txt'
    zstd = subprocess.run(['zstd', '-q', '-c'], input=text, stdout=subprocess.PIPE, check=True).stdout
    raw_zip('links-b.zip', [(b'xz', 95, lzma.compress(text, format=lzma.FORMAT_XZ), text, 3, LINK),
                            (b'zstd', 93, zstd, text, 3, LINK),
                            (b'a/b/f.txt', 0, b'f', b'f', 3, 0o100644 << 16)])


def names():
    # zipfile flags every name that is not ASCII as UTF-8; the raw bytes go in afterwards
    raws = {b'AAA.txt': b'\xc9\xcd\xbb.txt',  # box drawing in code page 437
            b'BBB.txt': b'\xc8\xcd\xbc.txt',
            b'CC.txt': b'\x8f\xe0.txt',        # Cyrillic in code page 866
            b'DDDD.txt': b'\x95\\\x8e\x86.txt',  # Shift-JIS with a 0x5C trail byte
            b'EE.txt': b'\xf0\xd2.txt'}        # KOI8-R from a Unix host
    with zipfile.ZipFile('names.zip', 'w') as z:
        for name in ('AAA.txt', 'BBB.txt', 'CC.txt', 'DDDD.txt'):
            add(z, name, name.lower(), host=0, attr=0x20)
        add(z, 'EE.txt', 'ee.txt', host=3)
    b = open('names.zip', 'rb').read()
    for old, new in raws.items():
        b = b.replace(old, new)
    open('names.zip', 'wb').write(b)


if len(sys.argv) == 3 and sys.argv[1] == 'list':
    for n in zipfile.ZipFile(sys.argv[2]).namelist():
        sys.stdout.buffer.write(n.encode('utf-8') + b'\n')
else:
    absolute()
    links()
    names()
