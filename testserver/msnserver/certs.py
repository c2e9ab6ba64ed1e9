"""The test certificate authority and the server certificate, made with the `openssl` command and
kept in the state folder. The CA is made once; a server certificate is made per served address."""

import os
import subprocess
import tempfile


class CertError(Exception):
    pass


def _openssl(*args):
    done = subprocess.run(["openssl", *args], capture_output=True, check=False)
    if done.returncode != 0:
        raise CertError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace").strip()))


def _make_ca(state):
    with tempfile.TemporaryDirectory(dir=state) as work:
        key, pem = os.path.join(work, "ca.key"), os.path.join(work, "ca.pem")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key, "-out", pem, "-days", "3650", "-subj", "/O=mslm/CN=mslm test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        os.chmod(key, 0o600)
        os.replace(key, os.path.join(state, "ca.key"))
        os.replace(pem, os.path.join(state, "ca.pem"))
    for name in os.listdir(state):
        if name.startswith("server-") and name.endswith(".pem"):
            os.remove(os.path.join(state, name))


def _make_server(state, address, target):
    key = os.path.join(state, "server.key")
    with tempfile.TemporaryDirectory(dir=state) as work:
        if not os.path.exists(key):
            fresh = os.path.join(work, "server.key")
            _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", fresh)
            os.chmod(fresh, 0o600)
            os.replace(fresh, key)
        csr, ext, pem = (os.path.join(work, n) for n in ("server.csr", "server.ext", "server.pem"))
        _openssl("req", "-new", "-key", key, "-subj", "/O=mslm/CN=" + address, "-out", csr)
        with open(ext, "w", encoding="ascii") as handle:
            # DNS:<address> as well, for clients that match the address as a host name.
            handle.write("subjectAltName=IP:%s,DNS:localhost,DNS:%s\n" % (address, address))
            handle.write("basicConstraints=critical,CA:FALSE\n")
            handle.write("keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        _openssl("x509", "-req", "-in", csr, "-CA", os.path.join(state, "ca.pem"),
                 "-CAkey", os.path.join(state, "ca.key"), "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                 "-days", "825", "-extfile", ext, "-out", pem)
        os.replace(pem, target)


def ensure(state, address):
    """Returns (ca_file, server_cert, server_key) for `address`, making what is missing."""
    ca = os.path.join(state, "ca.pem")
    if not (os.path.exists(ca) and os.path.exists(os.path.join(state, "ca.key"))):
        _make_ca(state)
    cert = os.path.join(state, "server-%s.pem" % address)
    if not os.path.exists(cert):
        _make_server(state, address, cert)
    return ca, cert, os.path.join(state, "server.key")
