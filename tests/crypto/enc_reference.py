#!/usr/bin/env python3
"""Reference encoder of the encrypted stream, written from the WinZip AES
description and kept apart from the C++ code: PBKDF2 and HMAC from Python's
standard library, AES from the `openssl enc` command on the counter blocks.

usage: enc_reference.py PASSWORD_HEX KEY_MODE SALT_HEX PLAIN_FILE OUT_FILE
"""
import hashlib
import hmac
import subprocess
import sys


def main():
    password = bytes.fromhex(sys.argv[1])[:128]
    mode = int(sys.argv[2])
    salt = bytes.fromhex(sys.argv[3])
    plain = open(sys.argv[4], "rb").read()
    key_len = {1: 16, 2: 24, 3: 32}[mode]
    assert len(salt) == {1: 8, 2: 12, 3: 16}[mode]

    derived = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 2 * key_len + 2)
    aes_key, mac_key, verifier = derived[:key_len], derived[key_len:2 * key_len], derived[2 * key_len:]

    blocks = (len(plain) + 15) // 16
    # counter blocks 1, 2, ...: little-endian in the first eight bytes
    counters = b"".join(n.to_bytes(8, "little") + bytes(8) for n in range(1, blocks + 1))
    keystream = b""
    if counters:
        keystream = subprocess.run(
            ["openssl", "enc", "-e", "-aes-%d-ecb" % (key_len * 8), "-nopad", "-nosalt", "-K", aes_key.hex()],
            input=counters, stdout=subprocess.PIPE, check=True).stdout
    cipher = bytes(p ^ k for p, k in zip(plain, keystream))
    code = hmac.new(mac_key, cipher, hashlib.sha1).digest()[:10]
    with open(sys.argv[5], "wb") as out:
        out.write(salt + verifier + cipher + code)


if __name__ == "__main__":
    main()
