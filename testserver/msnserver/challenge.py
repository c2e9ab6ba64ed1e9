"""The CHL/QRY challenge answer (MSNP11 algorithm), also used for the offline-message lock key."""

import hashlib
import struct

# Product id -> product key of the MSNP15-era clients.
PRODUCT_KEYS = {
    "PROD0114ES4Z%Q5W": "PK}_A_0N_K%O?A9S",
    "PROD0119GSJUC$18": "ILTXC!4IXB5FB*PX",
    "PROD0113H11T8$X_": "RG@XY*28Q5QHS%Q5",
    "PROD0118R6%2WYOS": "YIXPX@5I2P0UT*LK",
}

_MOD = 0x7FFFFFFF


def answer(challenge: str, product_id: str, product_key: str) -> str:
    """Returns the 32 lower-case hex characters that answer `challenge`."""
    digest = hashlib.md5((challenge + product_key).encode("ascii")).digest()
    m = struct.unpack("<4I", digest)
    h = [word & _MOD for word in m]
    text = (challenge + product_id).encode("ascii")
    text += b"0" * (-len(text) % 8)
    c = struct.unpack("<%dI" % (len(text) // 4), text)
    high = low = 0
    for i in range(0, len(c) - 1, 2):
        t = (h[0] * (((0x0E79A9C1 * (c[i] & _MOD)) % _MOD) + high) + h[1]) % _MOD
        high = (h[2] * (((c[i + 1] & _MOD) + t) % _MOD) + h[3]) % _MOD
        low = low + high + t
    high = (high + h[1]) % _MOD
    low = (low + h[3]) % _MOD
    out = struct.pack("<4I", m[0] ^ high, m[1] ^ low, m[2] ^ high, m[3] ^ low)
    return out.hex()


def answer_for(challenge: str, product_id: str):
    """The answer for a known product id, or None for an unknown one."""
    key = PRODUCT_KEYS.get(product_id)
    return None if key is None else answer(challenge, product_id, key)
