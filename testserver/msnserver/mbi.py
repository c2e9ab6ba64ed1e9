"""The MBI_KEY_OLD answer of "USR SSO S": key derivation, and the 3DES-CBC blob that carries the
nonce encrypted with the session key. 3DES comes from the `openssl` command, since the Python
standard library has no block ciphers."""

import base64
import hashlib
import hmac
import os
import struct
import subprocess

HASH_LABEL = b"WS-SecureConversationSESSION KEY HASH"
ENCRYPTION_LABEL = b"WS-SecureConversationSESSION KEY ENCRYPTION"
HEADER = (28, 1, 0x6603, 0x8004, 8, 20, 72)
BLOB_SIZE = 28 + 8 + 20 + 72


class BadAnswer(Exception):
    """The client's answer does not prove that it holds the session key."""


def _hmac(key: bytes, data: bytes) -> bytes:
    return hmac.new(key, data, hashlib.sha1).digest()


def derive_key(secret: bytes, label: bytes) -> bytes:
    a = _hmac(secret, label)
    b = _hmac(secret, a + label)
    c = _hmac(secret, a)
    d = _hmac(secret, c + label)
    return b + d[:4]


def _des3(decrypt: bool, key: bytes, iv: bytes, data: bytes) -> bytes:
    args = ["openssl", "enc", "-des-ede3-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()]
    if decrypt:
        args.append("-d")
    done = subprocess.run(args, input=data, capture_output=True, check=False)
    if done.returncode != 0 or len(done.stdout) != len(data):
        raise BadAnswer("3DES failed: " + done.stderr.decode(errors="replace").strip())
    return done.stdout


def _padded(nonce: bytes) -> bytes:
    pad = 8 - len(nonce) % 8
    return nonce + bytes([pad]) * pad


def encrypt(secret_b64: str, nonce: str, iv: bytes = None) -> str:
    """The answer a client sends (used by our own test client)."""
    secret = base64.b64decode(secret_b64, validate=True)
    iv = os.urandom(8) if iv is None else iv
    data = nonce.encode("ascii")
    digest = _hmac(derive_key(secret, HASH_LABEL), data)
    cipher = _des3(False, derive_key(secret, ENCRYPTION_LABEL), iv, _padded(data))
    header = struct.pack("<7I", 28, 1, 0x6603, 0x8004, 8, 20, len(cipher))
    return base64.b64encode(header + iv + digest + cipher).decode("ascii")


def verify(secret: bytes, nonce: str, answer: str) -> None:
    """Raises BadAnswer unless `answer` is the nonce encrypted and hashed with `secret`."""
    try:
        blob = base64.b64decode(answer.encode("ascii"), validate=True)
    except (ValueError, UnicodeEncodeError) as error:
        raise BadAnswer("not base64") from error
    if len(blob) != BLOB_SIZE:
        raise BadAnswer("blob is %d bytes, expected %d" % (len(blob), BLOB_SIZE))
    header = struct.unpack("<7I", blob[:28])
    if header != HEADER:
        raise BadAnswer("unexpected blob header %r" % (header,))
    iv, digest, cipher = blob[28:36], blob[36:56], blob[56:]
    data = nonce.encode("ascii")
    plain = _des3(True, derive_key(secret, ENCRYPTION_LABEL), iv, cipher)
    if plain != _padded(data):
        raise BadAnswer("decrypted nonce does not match")
    if not hmac.compare_digest(digest, _hmac(derive_key(secret, HASH_LABEL), data)):
        raise BadAnswer("nonce hash does not match")
