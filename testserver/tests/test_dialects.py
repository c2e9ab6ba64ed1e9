"""The two dialects side by side: the strict 2008 service and what today's revival server sends.
Where they are alike, a table gives the client's command and each dialect's answer."""

import base64
import re
import socket
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import client
from client import Lines, Session
from msnserver import mbi
from test_server import ALICE, BOB, CAROL, DAVE, start

servers = {}
CLOSED = "closed"
AB = "{http://www.msn.com/webservices/AddressBook}"
OIM_2004 = "http://messenger.msn.com/ws/2004/09/oim/"
OIM_2006 = "http://messenger.live.com/ws/2006/09/oim/"


def setUpModule():
    for dialect in ("strict", "revival"):
        servers[dialect] = start(dialect=dialect)


def tearDownModule():
    for server in servers.values():
        server.stop()


def pattern(text, server, trid=None):
    """A reply pattern: A stands for the server's address, {trid} for the command's TrID."""
    address = re.escape(server.address)
    return text.replace("{trid}", str(trid)).replace("A:", address + ":").replace("https://A", "https://" + address)


class DialectTest(unittest.TestCase):
    """Runs each test once per dialect (a subtest each) with its own server."""

    def dialects(self):
        for dialect, server in servers.items():
            with self.subTest(dialect=dialect):
                yield dialect, server

    def sign_in(self, server, account, **options):
        session = Session(server, *account, **options)
        self.addCleanup(session.close)
        return session

    def opened(self, connection):
        self.addCleanup(connection.close)
        return connection

    def assertLines(self, replies, expected, server, trid=None):
        lines = [" ".join(tokens) for tokens, _ in replies]
        self.assertEqual(len(lines), len(expected), lines)
        for line, wanted in zip(lines, expected):
            self.assertRegex(line, "^%s$" % pattern(wanted, server, trid))


class NotificationServerTest(DialectTest):
    # Client line on a new connection to port 1863, then the strict and the revival reply.
    HANDSHAKE = [
        ("VER 1 MSNP15 CVR0", r"VER 1 MSNP15 CVR0", r"VER 1 MSNP15"),
        ("CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 8.1.0178 msmsgs carol@example.com",
         r"CVR 2 8\.1\.0178 8\.1\.0178 8\.1\.0178 http://download\.example\.com/msnmsgr http://messenger\.example\.com",
         r"CVR 2 8\.1\.0178 8\.1\.0178 8\.1\.0178 https://A https://A"),
        ("USR 3 SSO I carol@example.com", r"XFR 3 NS A:1864 U D", r"USR 3 SSO S MBI_KEY_OLD [A-Za-z0-9+/]{64}"),
    ]

    def test_handshake_at_the_first_server(self):
        for dialect, server in self.dialects():
            nonces = []
            for _ in range(2):
                first = self.opened(Lines(server.address, 1863))
                for line, strict, revival in self.HANDSHAKE:
                    first.send(line)
                    reply = " ".join(first.read()[0])
                    self.assertRegex(reply, "^%s$" % pattern(revival if server.revival else strict, server))
                nonces.append(reply.split(" ")[-1])
            if server.revival:
                self.assertEqual(nonces[0], nonces[1])  # the same nonce for every sign-in

    # After sign-in: carol's command, then what each dialect sends before its answer to a ping
    # (CLOSED: the connection is closed).
    SIGNED_IN = [
        ("XFR SB", None, [r"XFR {trid} SB A:1865 CKI \d+\.\d+\.\d+ U messenger\.msn\.com 0"],
         [r"XFR {trid} SB A:1865 CKI [0-9a-f]{20} U messenger\.msn\.com 1"]),
        ("PRP MFN Carol%20%C4%8Capek", None, [r"PRP {trid} MFN Carol%20%C4%8Capek"], [r"PRP {trid} MFN Carol%20Čapek"]),
        ("ADL", b'<ml><d n="example.com"><c n="nobody" l="1" t="1"/></d></ml>', [r"ADL {trid} OK"], []),
        ("ADL", b'<ml><d n="example.com"><c n="bob" l="3" t="1"/></d></ml>', [r"ADL {trid} OK"], [r"ADL {trid} OK"]),
        ("BYE", None, CLOSED, []),
    ]

    def test_commands_after_sign_in(self):
        for dialect, server in self.dialects():
            carol = self.sign_in(server, CAROL)
            carol.ns.send("PNG")
            self.assertEqual(carol.ns.read()[0], ["QNG", "60" if server.revival else "50"])
            for command, payload, strict, revival in self.SIGNED_IN:
                with self.subTest(command=command, payload=payload):
                    expected = revival if server.revival else strict
                    trid = carol.ns.command(command, payload)
                    if expected == CLOSED:
                        self.assertTrue(carol.ns.closed_by_server())
                    else:
                        self.assertLines(carol.until_pong(), expected, server, trid)

    # From the sign-in answer to the answer to a ping, then from carol's first status to the
    # answer to a ping, with bob online and on carol's forward list.
    WELCOME = {
        "strict": [r"USR {trid} OK carol@example\.com 1 0", r"SBS 0 null", r"MSG Hotmail Hotmail \d+",
                   r"MSG Hotmail Hotmail \d+", r"GCF 0 \d+"],
        "revival": [r"USR {trid} OK carol@example\.com 1 0", r"SBS 0 null", r"PRP MFN Carol%20Čapek",
                    r"MSG Hotmail Hotmail \d+", r"MSG Hotmail Hotmail \d+"],
    }
    FIRST_STATUS = {
        "strict": [r"CHG {trid} NLN 7", r"ILN {trid} AWY bob@example\.com 1 Bob%20the%20Builder 0",
                   r"CHL 0 \d{20}"],
        "revival": [r"CHG {trid} NLN 7", r"ILN {trid} AWY bob@example\.com 1 Bob%20the%20Builder 0 %3Cmsnobj%2F%3E",
                    r"UBX bob@example\.com 1 \d+"],
    }

    def test_sign_in_sequence(self):
        for dialect, server in self.dialects():
            self.sign_in(server, BOB, status="AWY", contacts=["carol@example.com"])
            ns, nonce = client.connect_ns(server, "carol@example.com")
            self.opened(ns)
            _, tokens = client.request_tokens(server, *CAROL)
            ticket, secret = tokens["messengerclear.live.com"]
            trid = ns.command("USR SSO S %s %s" % (ticket, mbi.encrypt(secret, nonce)))
            welcome = client.until_pong(ns)
            self.assertLines(welcome, self.WELCOME[dialect], server, trid)
            profile = welcome[3 if server.revival else 2][1]
            self.assertIn(b"text/x-msmsgsprofile", profile)
            self.assertIn(b"\r\ncountry:\r\n" if server.revival else b"\r\ncountry: US\r\n", profile)

            ns.expect("ADL", ns.command("ADL", client.adl_payload(["bob@example.com"])))
            trid = ns.command("CHG NLN 7")
            self.assertLines(client.until_pong(ns), self.FIRST_STATUS[dialect], server, trid)

    def test_a_second_sign_in_tells_the_first_connection(self):
        for dialect, server in self.dialects():
            first = self.sign_in(server, DAVE)
            self.sign_in(server, DAVE)
            self.assertEqual(first.ns.read()[0], ["OUT", "OTH"])
            if server.revival:  # the connection stays open, and what it sends is not answered
                first.ns.send("PNG")
                self.assertEqual(first.ns.drain(0.3), (b"", False))
            else:
                self.assertTrue(first.ns.closed_by_server())

    def test_presence_repeats_for_each_change(self):
        # bob's command, then what alice receives, in each dialect
        rows = [
            ("CHG NLN 0", None, ["NLN"], ["NLN", "UBX"]),
            ("PRP MFN Bob%20the%20Builder", None, ["NLN"], ["NLN", "UBX"]),
            ("UUX", b"<Data><PSM>here</PSM><CurrentMedia></CurrentMedia></Data>", ["UBX"], ["NLN", "UBX"]),
        ]
        for dialect, server in self.dialects():
            alice = self.sign_in(server, ALICE, contacts=["bob@example.com"])
            bob = self.sign_in(server, BOB, contacts=["alice@example.com"])
            alice.until_pong()
            for command, payload, strict, revival in rows:
                with self.subTest(command=command):
                    bob.ns.expect(command.split(" ")[0], bob.ns.command(command, payload))
                    received = alice.until_pong()
                    self.assertEqual([tokens[0] for tokens, _ in received], revival if server.revival else strict)
                    self.assertTrue(all("bob@example.com" in tokens[1:3] for tokens, _ in received))


class ServicesTest(DialectTest):
    def test_token_service(self):
        for dialect, server in self.dialects():
            status, reply = client.request_tokens(server, "carol@example.com", "not-carols")
            self.assertEqual(status, 403 if server.revival else 500)
            self.assertIn(b"wsse:FailedAuthentication", reply)
            _, tokens = client.request_tokens(server, *CAROL)
            distinct = {ticket for ticket, _ in tokens.values()}
            self.assertEqual(len(distinct), 1 if server.revival else len(client.SITES))

    def test_address_book(self):
        for dialect, server in self.dialects():
            _, tokens = client.request_tokens(server, *ALICE)
            ticket = tokens["contacts.msn.com"][0]
            status, reply = client.address_book(server, ticket, "FindMembership")
            self.assertEqual(status, 200)
            roles = [m.find(AB + "MemberRole").text for m in reply.iter(AB + "Membership")]
            self.assertEqual(roles, ["Allow", "Block", "Reverse", "Pending"] if server.revival else ["Allow", "Reverse"])

            status, reply = client.address_book(server, ticket, "ABFindAll")
            self.assertEqual(status, 200)
            contacts = {c.find(AB + "contactInfo/" + AB + "passportName").text:
                        (c.find(AB + "contactInfo/" + AB + "contactType").text, c.find(AB + "contactInfo/" + AB + "CID").text)
                        for c in reply.iter(AB + "Contact")}
            if server.revival:
                self.assertEqual(contacts, {"bob@example.com": ("Regular", "bob@example.com"),
                                            "carol@example.com": ("Regular", "carol@example.com")})
                self.assertIsNotNone(reply.find(".//" + AB + "CircleResult"))
            else:
                self.assertEqual(contacts, {"alice@example.com": ("Me", "0"), "bob@example.com": ("Regular", "0"),
                                            "carol@example.com": ("Regular", "0")})

            status, reply = client.address_book(server, ticket, "ABFindAll", deltas_only=True)
            self.assertEqual(status, 200)
            errorcode = reply.find(".//" + AB + "errorcode")
            if server.revival:
                self.assertEqual(errorcode.text, "FullSyncRequired")
            else:
                self.assertIsNone(errorcode)
                self.assertIsNotNone(reply.find(".//" + AB + "contacts"))

    def test_service_tickets_after_the_session_ended(self):
        for dialect, server in self.dialects():
            carol = self.sign_in(server, CAROL)
            carol.ns.send("OUT")
            self.assertTrue(carol.ns.closed_by_server())
            self.assertTrue(server.query("kind=signout", "account=carol@example.com"))
            status, reply = client.address_book(server, carol.tokens["contacts.msn.com"][0], "ABFindAll")
            self.assertEqual(status, 403 if server.revival else 200)
            status, reply = client.store2(server, "carol@example.com", carol.tokens["messengersecure.live.com"][0],
                                          "dave@example.com", "after")
            self.assertEqual((status, reply == b""), (403, True) if server.revival else (500, False))

    def test_lock_key_challenge(self):
        # the Store2 action, then the namespace of the challenge in each dialect (None: refused)
        rows = [(OIM_2006 + "Store2", OIM_2004, OIM_2006), (OIM_2004 + "Store2", None, OIM_2004)]
        for dialect, server in self.dialects():
            alice = self.sign_in(server, ALICE)
            ticket = alice.tokens["messengersecure.live.com"][0]
            numbers = []
            for action, strict, revival in rows:
                with self.subTest(action=action):
                    namespace = revival if server.revival else strict
                    status, reply = client.store2(server, "alice@example.com", ticket, "bob@example.com", "hi",
                                                  action=action)
                    self.assertEqual(status, 500)
                    root = ElementTree.fromstring(reply)
                    challenge = root.find(".//{%s}LockKeyChallenge" % namespace) if namespace else None
                    if namespace is None:
                        self.assertIn(b"<faultcode>soap:Client</faultcode>", reply)
                        continue
                    self.assertIsNotNone(challenge, reply)
                    numbers.append(challenge.text)
                    self.assertIn(b'<faultcode xmlns:q0="%s">q0:AuthenticationFailed' % namespace.encode(), reply)
                    sso = root.find(".//{%s}SSOChallenge" % namespace)
                    self.assertEqual(sso.text if sso is not None else None, "?MBI_KEY_OLD" if server.revival else None)
                    status, _ = client.store2(server, "alice@example.com", ticket, "bob@example.com", "hi",
                                              lockkey="any key", action=action)
                    self.assertEqual(status, 200 if server.revival else 500)
            if server.revival:
                self.assertEqual(numbers[0], numbers[1])  # the same challenge every time


class SwitchboardTest(DialectTest):
    # What bob receives when he answers alice's invitation, and what alice receives when he has
    # joined (alice's capabilities are 1234, bob's 5678).
    ANSWER = {
        "strict": [r"IRO {trid} 1 1 alice@example\.com Alice 1234", r"ANS {trid} OK"],
        "revival": [r"JOI bob@example\.com Bob%20the%20Builder 5678", r"IRO {trid} 1 1 alice@example\.com Alice 1234",
                    r"ANS {trid} OK"],
    }
    JOINED = {"strict": r"JOI bob@example\.com Bob%20the%20Builder 5678",
              "revival": r"JOI bob@example\.com Bob%20the%20Builder 1234"}
    # alice's command once bob has left, and the reply in each dialect (None: no reply)
    ALONE = [
        ("MSG A", client.text_message("anyone?"), r"NAK {trid}", r"ACK {trid}"),
        ("MSG N", client.text_message("anyone?"), r"NAK {trid}", None),
        ("MSG D", client.text_message("not p2p"), r"282 {trid}", r"ACK {trid}"),
        ("CAL nobody@example.com", None, r"217 {trid}", r"205 {trid}"),
        ("CAL dave@example.com", None, r"217 {trid}", r"217 {trid}"),
    ]

    def test_invitation_and_messages(self):
        for dialect, server in self.dialects():
            alice = self.sign_in(server, ALICE, contacts=["bob@example.com"], client_id=1234)
            bob = self.sign_in(server, BOB, contacts=["alice@example.com"], client_id=5678)
            board = self.opened(alice.switchboard())
            trid = board.command("CAL bob@example.com")
            session_id = board.expect("CAL", trid)[0][3]
            ring, _ = bob.ns.expect("RNG")
            if server.revival:
                self.assertRegex(session_id, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                self.assertRegex(ring[4], r"^[0-9a-f]{20}$")
            self.assertEqual(ring[1], session_id)
            self.assertEqual(ring[5:], ["alice@example.com", "Alice", "U", "messenger.hotmail.com", "1"])

            host, port = ring[2].split(":")
            bob_board = self.opened(Lines(host, int(port)))
            trid = bob_board.command("ANS bob@example.com %s %s" % (ring[4], ring[1]))
            replies = []
            while not replies or replies[-1][0][0] != "ANS":
                replies.append(bob_board.read())
            self.assertLines(replies, self.ANSWER[dialect], server, trid)
            self.assertRegex(" ".join(board.expect("JOI")[0]), "^%s$" % self.JOINED[dialect])

            bob_board.send("OUT")
            board.expect("BYE")
            for command, payload, strict, revival in self.ALONE:
                with self.subTest(command=command):
                    expected = revival if server.revival else strict
                    trid = board.command(command, payload)
                    if expected is not None:
                        self.assertRegex(" ".join(board.read()[0]), "^%s$" % pattern(expected, server, trid))


class OfflineMessagesTest(DialectTest):
    """Each test on servers of its own, so that the stored messages are the test's."""

    def own_server(self, dialect):
        server = start(dialect=dialect)
        self.addCleanup(server.stop)
        return server

    def store(self, server, ticket, text):
        status, reply = client.store2(server, "alice@example.com", ticket, "dave@example.com", text)
        if status == 500 and b"LockKeyChallenge" in reply:
            number = re.search(rb"<LockKeyChallenge[^>]*>(\d+)<", reply).group(1).decode()
            lockkey = client.challenge.answer(number, client.PRODUCT_ID, client.PRODUCT_KEY)
            status, reply = client.store2(server, "alice@example.com", ticket, "dave@example.com", text, lockkey)
        self.assertEqual(status, 200, reply)

    def test_stored_messages_are_read_and_deleted_or_kept(self):
        rsi = "{%s}" % client.RSI
        for dialect in ("strict", "revival"):
            with self.subTest(dialect=dialect):
                server = self.own_server(dialect)
                alice = self.sign_in(server, ALICE)
                dave = self.sign_in(server, DAVE)
                ticket = alice.tokens["messengersecure.live.com"][0]
                for text in ("first ✓", "second " + "x" * 100):
                    self.store(server, ticket, text)
                    notice = dave.ns.expect("MSG")[1]
                    self.assertIn(b"Content-Type: text/x-msmsgsoimnotification", notice)
                ids = [entry["id"] for entry in server.query("kind=oim", "to=dave@example.com")]
                self.assertEqual(len(ids), 2)
                self.assertIn(b"<I>%s</I>" % ids[1].encode(), notice)
                mine = dave.tokens["messenger.msn.com"][0]

                status, reply = client.rsi(server, mine, "GetMetadata")
                if server.revival:  # faults only, and the messages stay
                    self.assertEqual(status, 500)
                    for operation, arguments in (("GetMessage", "<messageId>%s</messageId><alsoMarkAsRead>false"
                                                  "</alsoMarkAsRead>" % ids[0]),
                                                 ("DeleteMessages", "<messageIds><messageId>%s</messageId>"
                                                  "</messageIds>" % ids[0])):
                        self.assertEqual(client.rsi(server, mine, operation, arguments)[0], 500)
                    self.assertEqual(self.listed_at_sign_in(server), ids)
                    continue
                self.assertEqual(status, 200)
                self.assertEqual([m.find(rsi + "I").text for m in reply.iter(rsi + "M")], ids)

                status, reply = client.rsi(server, mine, "GetMessage", "<messageId>%s</messageId>"
                                           "<alsoMarkAsRead>true</alsoMarkAsRead>" % ids[0])
                self.assertEqual(status, 200)
                mail = reply.find(".//" + rsi + "GetMessageResult").text
                head, _, body = mail.replace("\r\n", "\n").partition("\n\n")
                self.assertIn("From: =?utf-8?B?%s?= <alice@example.com>" % base64.b64encode(b"Alice").decode(), head)
                self.assertEqual(base64.b64decode("".join(body.split())).decode("utf-8"), "first ✓")
                self.assertTrue(server.query("kind=oim-fetched", "id=" + ids[0], "mark_read=true"))

                status, _ = client.rsi(server, mine, "DeleteMessages",
                                       "<messageIds><messageId>%s</messageId></messageIds>" % ids[0])
                self.assertEqual(status, 200)
                self.assertTrue(server.query("kind=oim-deleted", "id=" + ids[0], "account=dave@example.com"))
                self.assertEqual(self.listed_at_sign_in(server), ids[1:])

                # refused: a deleted message, another site's ticket
                status, reply = client.rsi(server, mine, "GetMessage", "<messageId>%s</messageId>"
                                           "<alsoMarkAsRead>false</alsoMarkAsRead>" % ids[0])
                self.assertEqual(status, 500)
                status, reply = client.rsi(server, dave.tokens["contacts.msn.com"][0], "GetMetadata")
                self.assertEqual((status, reply.find(".//faultcode").text), (500, "q0:AuthenticationFailed"))

    def listed_at_sign_in(self, server):
        """The message ids of dave's sign-in Mail-Data."""
        session = Session(server, *DAVE)
        session.close()
        return re.findall(r"<I>([0-9A-F-]{36})</I>", session.welcome[3 if server.revival else 2][1].decode())

    def test_too_many_messages_for_the_sign_in(self):
        server = self.own_server("strict")
        alice = self.sign_in(server, ALICE)
        for number in range(26):
            self.store(server, alice.tokens["messengersecure.live.com"][0], "message %d" % number)
        dave = self.sign_in(server, DAVE)
        self.assertIn(b"Mail-Data: too-large\r\n", dave.welcome[2][1])
        status, reply = client.rsi(server, dave.tokens["messenger.msn.com"][0], "GetMetadata")
        self.assertEqual(len(reply.findall(".//{%s}M" % client.RSI)), 26)


class FaultPlanTest(DialectTest):
    def test_dropped_lines_and_requests_leave_the_connection_open(self):
        server = servers["strict"]
        carol = self.sign_in(server, CAROL)
        self.assertEqual(server.control("faults ns.qng@carol@example.com=drop*1,rst=drop*1"), "ok")
        self.addCleanup(server.control, "faults")
        carol.ns.send("PNG")
        self.assertEqual(carol.ns.drain(0.3), (b"", False))
        carol.ns.send("PNG")
        self.assertEqual(carol.ns.read()[0], ["QNG", "50"])

        with socket.create_connection((server.address, 1866), timeout=client.TIMEOUT) as raw:
            with server.tls().wrap_socket(raw, server_hostname=server.address) as tls:
                body = client.token_request(*CAROL).encode()
                tls.sendall(b"POST /RST.srf HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                tls.settimeout(0.5)
                with self.assertRaises(socket.timeout):
                    tls.recv(1)
        self.assertEqual(client.request_tokens(server, *CAROL)[0], 200)  # the fault fired once
        self.assertEqual(len(server.query("kind=fault", "fault~drop")), 2)

    def test_plans_that_cannot_be_read(self):
        server = servers["strict"]
        for plan in ("ns.qng=drop:5", "ns.nothing=close", "rst=vanish", "ns.qng"):
            with self.subTest(plan=plan):
                self.assertRegex(server.control("faults " + plan), "^error ")


class PrintEnvTest(unittest.TestCase):
    def test_settings_for_a_shell_come_before_the_ready_line(self):
        server = start(options=["--print-env"])
        try:
            names = ("MSLM_DISPATCH_HOST", "MSLM_LOGIN_URL", "MSLM_CONTACTS_URL", "MSLM_OIM_URL",
                     "MSLM_RSI_URL", "MSLM_CA_FILE")
            self.assertEqual([line.split("=", 1)[0] for line in server.preamble], ["export " + n for n in names])
            shown = subprocess.run(["bash", "-c", "\n".join(server.preamble) + '\nprintf "%s\\n" ' +
                                    " ".join('"$%s"' % n for n in names)],
                                   capture_output=True, text=True, check=True).stdout.splitlines()
            keys = ("dispatch_host", "login_url", "contacts_url", "oim_url", "rsi_url", "ca_file")
            self.assertEqual(shown, [server.ready[k] for k in keys])
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
