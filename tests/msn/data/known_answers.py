#!/usr/bin/env python3
"""Computes the known answers of codec_challenge_test.cpp without the library's code.

The challenge answer uses Python's hashlib; the MBI blob uses Python's hmac for the key
derivation and the `openssl enc` command for 3DES-CBC. Run it to print the values the test
table holds.
"""
import base64
import hashlib
import hmac
import struct
import subprocess

PRODUCT_ID = b"PROD0114ES4Z%Q5W"
PRODUCT_KEY = b"PK}_A_0N_K%O?A9S"


def challenge(chl: bytes, pid: bytes = PRODUCT_ID, pkey: bytes = PRODUCT_KEY) -> str:
    md5 = hashlib.md5(chl + pkey).digest()
    h = [x & 0x7FFFFFFF for x in struct.unpack("<4I", md5)]
    s = chl + pid
    s += b"0" * ((8 - len(s) % 8) % 8)
    c = [x & 0x7FFFFFFF for x in struct.unpack("<%dI" % (len(s) // 4), s)]
    mod = 0x7FFFFFFF
    high = low = 0
    for i in range(0, len(c) - 1, 2):
        t = (h[0] * (((0x0E79A9C1 * c[i]) % mod) + high) + h[1]) % mod
        high = (h[2] * ((c[i + 1] + t) % mod) + h[3]) % mod
        low = low + high + t
    high = (high + h[1]) % mod
    low = (low + h[3]) % mod
    m = list(struct.unpack("<4I", md5))
    m[0] ^= high
    m[1] ^= low
    m[2] ^= high
    m[3] ^= low
    return struct.pack("<4I", *m).hex()


def derive(key: bytes, label: bytes) -> bytes:
    a = hmac.new(key, label, hashlib.sha1).digest()
    b = hmac.new(key, a + label, hashlib.sha1).digest()
    c = hmac.new(key, a, hashlib.sha1).digest()
    d = hmac.new(key, c + label, hashlib.sha1).digest()
    return b + d[:4]


def mbi(secret: bytes, nonce: bytes, iv: bytes) -> str:
    key2 = derive(secret, b"WS-SecureConversationSESSION KEY HASH")
    key3 = derive(secret, b"WS-SecureConversationSESSION KEY ENCRYPTION")
    digest = hmac.new(key2, nonce, hashlib.sha1).digest()
    pad = 8 - len(nonce) % 8
    plain = nonce + bytes([pad]) * pad
    cipher = subprocess.run(
        ["openssl", "enc", "-des-ede3-cbc", "-nopad", "-K", key3.hex(), "-iv", iv.hex()],
        input=plain, capture_output=True, check=True).stdout
    blob = struct.pack("<7I", 28, 1, 0x6603, 0x8004, 8, 20, len(cipher)) + iv + digest + cipher
    return base64.b64encode(blob).decode()


if __name__ == "__main__":
    for chl in [b"22210219642164014968", b"13038318816579321232", b"1", b""]:
        print("challenge", chl.decode() or "(empty)", challenge(chl))
    print("challenge 8.5", challenge(b"29409134351025259292", b"PROD0119GSJUC$18", b"ILTXC!4IXB5FB*PX"))
    secret = bytes(range(1, 25))
    nonce = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
    iv = bytes([0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7])
    print("mbi", mbi(secret, nonce, iv))
    print("key3", derive(secret, b"WS-SecureConversationSESSION KEY ENCRYPTION").hex())
