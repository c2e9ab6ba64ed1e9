"""A small MSNP15 client for testing the server: the real handshake (token service over TLS with
the test CA, MBI_KEY_OLD answer, CHL answer), switchboards and offline messages."""

import base64
import http.client
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, ROOT)

from msnserver import challenge, mbi  # noqa: E402

PRODUCT_ID = "PROD0114ES4Z%Q5W"
PRODUCT_KEY = "PK}_A_0N_K%O?A9S"
TIMEOUT = 5
READY_TIMEOUT = 30  # a first start makes the CA and certificates; a loaded machine is slow
# Server-to-client commands with a payload, and the index of their length token.
PAYLOAD_INDEX = {"MSG": 3, "UBX": 3, "UBN": 3, "GCF": 2, "ADL": 2, "RML": 2, "FQY": 2, "NOT": 1, "IPG": 1}
WST = "{http://schemas.xmlsoap.org/ws/2004/04/trust}"
WSSE = "{http://schemas.xmlsoap.org/ws/2003/06/secext}"


class Server:
    """The server under test, started on `address` with its own state folder. `preamble` holds
    the lines printed before the ready line."""

    def __init__(self, address, state=None, faults="", dialect="strict", options=()):
        self.owns_state = state is None
        self.state = state or tempfile.mkdtemp(prefix="msn-testserver-test-")
        self.dialect = dialect
        self.revival = dialect == "revival"
        args = [os.path.join(ROOT, "run"), "--address", address, "--state", self.state, "--dialect", dialect]
        if faults:
            args += ["--faults", faults]
        self.process = subprocess.Popen(args + list(options), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.preamble = []
        self._output = b""
        line = self.read_line(READY_TIMEOUT)
        while line and not line.startswith("ready "):
            self.preamble.append(line)
            line = self.read_line(READY_TIMEOUT)
        if not line.startswith("ready "):
            self.stop()
            raise RuntimeError("server did not start: %r" % line)
        self.ready = json.loads(line[len("ready "):])
        self.address = address

    def read_line(self, timeout=10):
        """The server's next line of standard output, "" when none comes in time. Read from the
        descriptor itself: lines that arrive together must not wait in a buffer select cannot see."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._output:
            left = deadline - time.monotonic()
            readable, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not readable:
                return ""
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return ""
            self._output += chunk
        line, self._output = self._output.split(b"\n", 1)
        return line.decode("utf-8").strip()

    def control(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.read_line()

    def query(self, *conditions):
        done = subprocess.run([os.path.join(ROOT, "query"), "--state", self.state, "--wait", "3", *conditions],
                              capture_output=True, text=True, check=False)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def tls(self):
        return ssl.create_default_context(cafile=self.ready["ca_file"])

    def stop(self):
        self.process.terminate()
        try:
            return self.process.wait(5)
        finally:
            self.process.stdin.close()
            self.process.stdout.close()
            if self.owns_state:
                shutil.rmtree(self.state, ignore_errors=True)


class Lines:
    """One command connection."""

    def __init__(self, address, port):
        self.socket = socket.create_connection((address, port), timeout=TIMEOUT)
        self.buffer = b""
        self.trid = 0
        self.backlog = []

    def next_trid(self):
        self.trid += 1
        return self.trid

    def send(self, line, payload=None):
        data = line.encode("utf-8")
        if payload is not None:
            data += b" %d\r\n" % len(payload) + payload
        else:
            data += b"\r\n"
        self.socket.sendall(data)

    def command(self, text, payload=None):
        """Sends `CMD trid rest`; returns the TrID."""
        name, _, rest = text.partition(" ")
        trid = self.next_trid()
        self.send("%s %d%s" % (name, trid, " " + rest if rest else ""), payload)
        return trid

    def _fill(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise EOFError("server closed the connection")
        self.buffer += chunk

    def read(self):
        """(tokens, payload or None) of the next server command."""
        if self.backlog:
            return self.backlog.pop(0)
        while b"\r\n" not in self.buffer:
            self._fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        tokens = line.decode("utf-8").split(" ")
        index = PAYLOAD_INDEX.get(tokens[0])
        payload = None
        if index is not None and len(tokens) > index and tokens[index].isdigit():
            length = int(tokens[index])
            while len(self.buffer) < length:
                self._fill()
            payload, self.buffer = self.buffer[:length], self.buffer[length:]
        return tokens, payload

    def expect(self, name, trid=None):
        """Reads until a `name` command (with `trid`, if given); keeps the others for later reads."""
        skipped = []
        try:
            while True:
                tokens, payload = self.read()
                if tokens[0] == name and (trid is None or tokens[1] == str(trid)):
                    return tokens, payload
                skipped.append((tokens, payload))
        finally:
            self.backlog = skipped + self.backlog

    def drain(self, seconds):
        """Everything the server sends until it closes or is quiet for `seconds`: (bytes, closed)."""
        self.socket.settimeout(seconds)
        try:
            while True:
                self._fill()
        except EOFError:
            return self.buffer, True
        except socket.timeout:
            return self.buffer, False

    def closed_by_server(self):
        try:
            while True:
                self.read()
        except EOFError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.socket.close()


def post(server, path, body, action=None):
    """(status, body bytes) of a POST to the server's HTTPS services."""
    connection = http.client.HTTPSConnection(server.address, server.ready["ports"]["https"],
                                             context=server.tls(), timeout=TIMEOUT)
    headers = {"Content-Type": "text/xml; charset=utf-8"}
    if action:
        headers["SOAPAction"] = action
    connection.request("POST", path, body.encode("utf-8"), headers)
    response = connection.getresponse()
    result = response.status, response.read()
    connection.close()
    return result


SITES = (("messengerclear.live.com", "MBI_KEY_OLD"), ("contacts.msn.com", "MBI"),
         ("messengersecure.live.com", "MBI_SSL"), ("messenger.msn.com", "?id=507"))


def token_request(email, password):
    """The RST.srf request body for the sites in SITES."""
    items = "".join(
        '<wst:RequestSecurityToken Id="RST%d"><wst:RequestType>http://schemas.xmlsoap.org/ws/2004/04/security/'
        'trust/Issue</wst:RequestType><wsp:AppliesTo><wsa:EndpointReference><wsa:Address>%s</wsa:Address>'
        '</wsa:EndpointReference></wsp:AppliesTo><wsse:PolicyReference URI="%s"></wsse:PolicyReference>'
        '</wst:RequestSecurityToken>' % (i, site, policy) for i, (site, policy) in enumerate(SITES))
    return (
        '<?xml version="1.0" encoding="UTF-8"?><Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/" '
        'xmlns:wsse="http://schemas.xmlsoap.org/ws/2003/06/secext" '
        'xmlns:wsp="http://schemas.xmlsoap.org/ws/2002/12/policy" '
        'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/03/addressing" '
        'xmlns:wst="http://schemas.xmlsoap.org/ws/2004/04/trust">'
        '<Header><ps:AuthInfo xmlns:ps="http://schemas.microsoft.com/Passport/SoapServices/PPCRL" Id="PPAuthInfo">'
        '<ps:HostingApp>{7108E71A-9926-4FCB-BCC9-9A9D3F32E423}</ps:HostingApp><ps:BinaryVersion>4</ps:BinaryVersion>'
        '<ps:UIVersion>1</ps:UIVersion><ps:Cookies></ps:Cookies><ps:RequestParams>AQAAAAIAAABsYwQAAAAxMDMz'
        '</ps:RequestParams></ps:AuthInfo><wsse:Security><wsse:UsernameToken Id="user"><wsse:Username>%s'
        '</wsse:Username><wsse:Password>%s</wsse:Password></wsse:UsernameToken></wsse:Security></Header>'
        '<Body><ps:RequestMultipleSecurityTokens xmlns:ps="http://schemas.microsoft.com/Passport/SoapServices/PPCRL" '
        'Id="RSTS">%s</ps:RequestMultipleSecurityTokens></Body></Envelope>' % (escape(email), escape(password), items))


def request_tokens(server, email, password):
    """(status, {site: (ticket, secret)} or the reply body)."""
    status, reply = post(server, "/RST.srf", token_request(email, password))
    if status != 200:
        return status, reply
    root = ElementTree.fromstring(reply)
    tokens = {}
    for item, (site, _) in zip(root.iter(WST + "RequestSecurityTokenResponse"), SITES):
        ticket = item.find("%sRequestedSecurityToken/%sBinarySecurityToken" % (WST, WSSE)).text
        secret = item.find("%sRequestedProofToken/%sBinarySecret" % (WST, WST)).text
        tokens[site] = (ticket, secret)
    return status, tokens


def connect_ns(server, email):
    """Dispatch, redirect and the notification server's `USR SSO S` challenge: (connection, nonce).
    The revival dialect's first server is the notification server itself."""
    if server.revival:
        host, port = server.address, 1863
    else:
        dispatch = Lines(server.address, 1863)
        try:
            handshake(dispatch, email)
            tokens, _ = dispatch.expect("XFR")
        finally:
            dispatch.close()
        host, port = tokens[3].split(":")
    ns = Lines(host, int(port))
    try:
        handshake(ns, email)
        reply, _ = ns.expect("USR")
    except BaseException:
        ns.close()
        raise
    return ns, reply[5]


def until_pong(connection):
    """What the server sends before its answer to a ping: [(tokens, payload)]."""
    connection.send("PNG")
    replies = []
    while True:
        reply = connection.read()
        if reply[0][0] == "QNG":
            return replies
        replies.append(reply)


def handshake(connection, email):
    connection.command("VER MSNP15 CVR0")
    connection.expect("VER")
    connection.command("CVR 0x0409 winnt 5.1 i386 MSNMSGR 8.1.0178 msmsgs " + email)
    connection.expect("CVR")
    connection.command("USR SSO I " + email)


class Session:
    """A signed-in account."""

    def __init__(self, server, email, password, status="NLN", blp="AL", contacts=(), client_id=0):
        self.server = server
        self.email = email
        self.ns, nonce = connect_ns(server, email)
        try:
            self._sign_in(email, password, nonce, "%s %d" % (status, client_id), blp, contacts)
        except BaseException:
            self.ns.close()
            raise

    def _sign_in(self, email, password, nonce, status, blp, contacts):
        _, self.tokens = request_tokens(self.server, email, password)
        ticket, secret = self.tokens["messengerclear.live.com"]
        trid = self.ns.command("USR SSO S %s %s" % (ticket, mbi.encrypt(secret, nonce)))
        self.ns.expect("USR", trid)
        self.welcome = [self.ns.read() for _ in range(4)]  # SBS, MSG, MSG, GCF; revival: SBS, PRP, MSG, MSG
        self.ns.expect("BLP", self.ns.command("BLP " + blp))
        self.ns.expect("ADL", self.ns.command("ADL", adl_payload(contacts)))
        trid = self.ns.command("CHG %s" % status)
        self.ns.expect("CHG", trid)
        self.online_at_start = []
        if self.server.revival:  # no challenge: what came before the answer to a ping is the presence
            self.ns.send("PNG")
        while True:
            tokens, _ = self.ns.read()
            if tokens[0] == "ILN":
                self.online_at_start.append(tokens[3])
            elif tokens[0] in ("CHL", "QNG"):
                break
        if tokens[0] == "CHL":
            self.ns.expect("QRY", self.ns.command("QRY %s" % PRODUCT_ID,
                                                  challenge.answer(tokens[2], PRODUCT_ID, PRODUCT_KEY).encode()))

    def until_pong(self):
        return until_pong(self.ns)

    def switchboard(self):
        tokens, _ = self.ns.expect("XFR", self.ns.command("XFR SB"))
        host, port = tokens[3].split(":")
        board = Lines(host, int(port))
        board.expect("USR", board.command("USR %s %s" % (self.email, tokens[5])))
        return board

    def answer(self):
        """Joins the switchboard of the next RNG; returns (connection, IRO lines)."""
        ring, _ = self.ns.expect("RNG")
        host, port = ring[2].split(":")
        board = Lines(host, int(port))
        trid = board.command("ANS %s %s %s" % (self.email, ring[4], ring[1]))
        members = []
        while True:
            tokens, _ = board.read()
            if tokens[0] == "ANS":
                return board, members
            members.append(tokens)

    def close(self):
        self.ns.close()


def address_book(server, ticket, operation, deltas_only=False):
    """(status, parsed reply or None for an empty body) of FindMembership or ABFindAll with a
    contacts.msn.com ticket."""
    path, body = {
        "FindMembership": ("/abservice/SharingService.asmx",
                           "<serviceFilter><Types><ServiceType>Messenger</ServiceType><ServiceType>Invitation"
                           "</ServiceType></Types></serviceFilter>"),
        "ABFindAll": ("/abservice/abservice.asmx",
                      "<abId>00000000-0000-0000-0000-000000000000</abId><abView>Full</abView>"
                      "<deltasOnly>%s</deltasOnly><lastChange>0001-01-01T00:00:00.0000000-08:00</lastChange>"
                      % ("true" if deltas_only else "false")),
    }[operation]
    envelope = (
        '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
        '<soap:Header><ABApplicationHeader xmlns="http://www.msn.com/webservices/AddressBook">'
        '<ApplicationId>CFE80F9D-180F-4399-82AB-413F33A1FA11</ApplicationId><IsMigration>false</IsMigration>'
        '<PartnerScenario>Initial</PartnerScenario></ABApplicationHeader>'
        '<ABAuthHeader xmlns="http://www.msn.com/webservices/AddressBook"><ManagedGroupRequest>false'
        '</ManagedGroupRequest><TicketToken>%s</TicketToken></ABAuthHeader></soap:Header><soap:Body>'
        '<%s xmlns="http://www.msn.com/webservices/AddressBook">%s</%s></soap:Body></soap:Envelope>'
        % (escape(ticket), operation, body, operation))
    status, reply = post(server, path, envelope, "http://www.msn.com/webservices/AddressBook/" + operation)
    return status, ElementTree.fromstring(reply) if reply else None


def adl_payload(contacts):
    """<ml l="1"> with each contact on the forward and allow lists."""
    domains = {}
    for email in contacts:
        name, domain = email.split("@")
        domains.setdefault(domain, []).append(name)
    body = "".join('<d n=%s>%s</d>' % (quoteattr(d), "".join('<c n=%s l="3" t="1"/>' % quoteattr(n) for n in names))
                   for d, names in domains.items())
    return ('<ml l="1">%s</ml>' % body).encode("utf-8")


def text_message(text):
    return ("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + text).encode("utf-8")


def store2(server, sender, ticket, recipient, text, lockkey="",
           action="http://messenger.live.com/ws/2006/09/oim/Store2"):
    """(status, reply) of a Store2 request."""
    content = ("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"
               "X-OIM-Message-Type: OfflineMessage\r\nX-OIM-Run-Id: {3A3BE82F-BF7A-4D3C-8F1C-6A7B6E2D1F00}\r\n"
               "X-OIM-Sequence-Num: 1\r\n\r\n" + base64.encodebytes(text.encode("utf-8")).decode("ascii"))
    name = "=?utf-8?B?%s?=" % base64.b64encode(b"Alice").decode("ascii")
    body = (
        '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
        'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
        '<soap:Header><From memberName=%s friendlyName=%s xml:lang="en-US" proxy="MSNMSGR" '
        'xmlns="http://messenger.msn.com/ws/2004/09/oim/" msnpVer="MSNP15" buildVer="8.1.0178"/>'
        '<To memberName=%s xmlns="http://messenger.msn.com/ws/2004/09/oim/"/>'
        '<Ticket passport=%s appid=%s lockkey=%s xmlns="http://messenger.msn.com/ws/2004/09/oim/"/>'
        '<Sequence xmlns="http://schemas.xmlsoap.org/ws/2003/03/rm"><Identifier '
        'xmlns="http://schemas.xmlsoap.org/ws/2002/07/utility">http://messenger.msn.com</Identifier>'
        '<MessageNumber>1</MessageNumber></Sequence></soap:Header><soap:Body>'
        '<MessageType xmlns="http://messenger.msn.com/ws/2004/09/oim/">text</MessageType>'
        '<Content xmlns="http://messenger.msn.com/ws/2004/09/oim/">%s</Content></soap:Body></soap:Envelope>'
        % (quoteattr(sender), quoteattr(name), quoteattr(recipient), quoteattr(ticket), quoteattr(PRODUCT_ID),
           quoteattr(lockkey), escape(content)))
    return post(server, "/OimWS/oim.asmx", body, action)


RSI = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi"


def rsi(server, ticket, operation, arguments=""):
    """(status, parsed reply) of an rsi.asmx request with the t and p of `ticket`."""
    t, p = (part.split("=", 1)[1] for part in ticket.split("&", 1))
    body = (
        '<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
        '<soap:Header><PassportCookie xmlns="%s"><t>%s</t><p>%s</p></PassportCookie></soap:Header>'
        '<soap:Body><%s xmlns="%s">%s</%s></soap:Body></soap:Envelope>'
        % (RSI, escape(t), escape(p), operation, RSI, arguments, operation))
    status, reply = post(server, "/rsi/rsi.asmx", body, RSI + "/" + operation)
    return status, ElementTree.fromstring(reply)
