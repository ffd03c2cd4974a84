#!/usr/bin/env python3
"""Writes encrypted streams whose salt makes the 2-byte password check of a
shorter key collide, as about one stream in 65,536 does by chance.

The streams are AES-256 (key mode 3, 16-byte salt), as the backup side writes
when its user picks AES-256 whatever the password's length. A reader that
goes by the password's length first reads the first 8 (AES-128) or 12
(AES-192) bytes as the salt and the next two as the check. The search keeps
the first salt bytes and sets those two bytes to the check that the shorter
key derives, so that it matches; the stream then fails its authentication
code under that key and is only readable with the AES-256 key.

Independent of the C++ code: PBKDF2 and HMAC from Python's standard library,
AES from the `cryptography` package, deflate from zlib.

usage: make_collision.py OUT_FOLDER
"""
import hashlib
import hmac
import os
import struct
import sys
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SALT = {1: 8, 2: 12, 3: 16}
KEY = {1: 16, 2: 24, 3: 32}

# The password each fixture is read with, by the key mode it makes a reader try first.
PASSWORDS = {
    1: b"collide",  # fewer than 32 bytes: AES-128 first
    2: b"a password of thirty-five letters",  # 32 to 47 bytes: AES-192 first
}

PLAIN = b"".join(b"line %d: the right password opens this file\n" % i for i in range(12))


def derive(password, salt, mode):
    k = KEY[mode]
    d = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * k + 2)
    return d[:k], d[k:2 * k], d[2 * k:]


def encrypt(password, mode, salt, plain):
    aes_key, mac_key, verifier = derive(password, salt, mode)
    blocks = (len(plain) + 15) // 16
    counters = b"".join(n.to_bytes(8, "little") + bytes(8) for n in range(1, blocks + 1))
    enc = Cipher(algorithms.AES(aes_key), modes.ECB()).encryptor()
    keystream = enc.update(counters) + enc.finalize()
    cipher = bytes(p ^ k for p, k in zip(plain, keystream))
    code = hmac.new(mac_key, cipher, hashlib.sha1).digest()[:10]
    return salt + verifier + cipher + code


def colliding_salt(password, first_mode, seed):
    """A 16-byte salt whose bytes at the shorter key's check position hold
    that key's check; the first try that also leaves the AES-256 check
    different from it is kept."""
    n = SALT[first_mode]
    counter = 0
    while True:
        head = hashlib.sha256(seed + counter.to_bytes(4, "little")).digest()
        counter += 1
        _, _, check = derive(password, head[:n], first_mode)
        salt = head[:n] + check + head[n + 2:16]
        assert len(salt) == 16
        stream_check = derive(password, salt, 3)[2]
        if stream_check != check:
            return salt


def gze(password, salt, plain, name=b"collide.txt"):
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = comp.compress(plain) + comp.flush()
    body = encrypt(password, 3, salt, deflated)
    flags = 0x04 | 0x08 | 0x20  # size subfield, name, encrypted body
    head = bytes([0x1F, 0x8B, 8, flags]) + struct.pack("<I", 1700000000) + bytes([0, 3])
    head += struct.pack("<H", 20) + bytes([1, 0]) + struct.pack("<Hqq", 16, len(body), len(plain))
    head += name + b"\0"
    return head + body + struct.pack("<II", zlib.crc32(plain), len(plain) & 0xFFFFFFFF)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {}
    for first, pwd in PASSWORDS.items():
        salt = colliding_salt(pwd, first, b"enc%d" % first)
        files["aes256-checked-as-mode%d.enc" % first] = encrypt(pwd, 3, salt, PLAIN)
    salt = colliding_salt(PASSWORDS[1], 1, b"gze")
    files["aes256-checked-as-mode1.gze"] = gze(PASSWORDS[1], salt, PLAIN)
    files["plain.txt"] = PLAIN
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
