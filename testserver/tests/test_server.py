"""Tests of the test server through its wire protocol, with the stdlib client in client.py."""

import random
import socket
import unittest

import client
from client import Lines, Session
from msnserver import challenge, mbi
from msnserver.faults import BROKEN_XML

ALICE = ("alice@example.com", "alice123")
BOB = ("bob@example.com", "bob123")
CAROL = ("carol@example.com", "carol123")
DAVE = ("dave@example.com", "dave123")
server = None


def random_address():
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(2, 254))


def start(**options):
    for _ in range(5):
        try:
            return client.Server(random_address(), **options)
        except RuntimeError:
            continue  # the address was taken: try another one
    raise RuntimeError("no free loopback address found")


def setUpModule():
    global server
    server = start()


def tearDownModule():
    if server is not None:
        server.stop()


class ServerTest(unittest.TestCase):
    """Closes what a test opened, also when it fails."""

    def sign_in(self, account, **options):
        session = Session(server, *account, **options)
        self.addCleanup(session.close)
        return session

    def connect_ns(self, email):
        ns, nonce = client.connect_ns(server, email)
        self.addCleanup(ns.close)
        return ns, nonce

    def opened(self, connection):
        self.addCleanup(connection.close)
        return connection


class ChallengeTest(unittest.TestCase):
    def test_known_answer(self):
        # Published example of the MSNP11 challenge with the MSNP11 product key pair.
        self.assertEqual(challenge.answer("13038318816579321232", "PROD0090YUAUV{2B", "YMM8C_H7KCQ2S_KL"),
                         "b01c13020e374d4fa20abfad6981b7a9")


class SignInTest(ServerTest):
    def test_presence_and_personal_message_between_contacts(self):
        alice = self.sign_in(ALICE, contacts=["bob@example.com"])
        bob = self.sign_in(BOB, contacts=["alice@example.com"])
        self.assertIn("alice@example.com", bob.online_at_start)
        nln, _ = alice.ns.expect("NLN")
        self.assertEqual(nln, ["NLN", "NLN", "bob@example.com", "1", "Bob%20the%20Builder", "0"])

        psm = b"<Data><PSM>building</PSM><CurrentMedia></CurrentMedia></Data>"
        bob.ns.expect("UUX", bob.ns.command("UUX", psm))
        ubx, payload = alice.ns.expect("UBX")
        self.assertEqual((ubx[1], payload), ("bob@example.com", psm))

        # dave is on nobody's lists; alice blocks people on no list, so dave cannot see her.
        alice.ns.expect("BLP", alice.ns.command("BLP BL"))
        dave = self.sign_in(DAVE, contacts=["alice@example.com"], blp="BL")
        self.assertEqual(dave.online_at_start, [])

        bob.ns.send("OUT")
        fln, _ = alice.ns.expect("FLN")
        self.assertEqual(fln[1], "bob@example.com")

    def test_wrong_password_is_a_failed_authentication_fault(self):
        status, reply = client.request_tokens(server, "carol@example.com", "not-carols")
        self.assertEqual(status, 500)
        self.assertIn(b"wsse:FailedAuthentication", reply)

    def test_bad_proofs_of_the_session_key_get_911(self):
        _, tokens = client.request_tokens(server, *CAROL)
        ticket, secret = tokens["messengerclear.live.com"]
        other_ticket, _ = tokens["contacts.msn.com"]
        cases = {
            "answer for another nonce": lambda nonce: (ticket, mbi.encrypt(secret, nonce[::-1])),
            "ticket of another site": lambda nonce: (other_ticket, mbi.encrypt(secret, nonce)),
            "answer that is not base64": lambda nonce: (ticket, "!" * 172),
        }
        for name, make in cases.items():
            with self.subTest(name):
                ns, nonce = self.connect_ns("carol@example.com")
                trid = ns.command("USR SSO S %s %s" % make(nonce))
                self.assertEqual(ns.read()[0], ["911", str(trid)])
                self.assertTrue(ns.closed_by_server())

    def test_wrong_challenge_answer_closes_the_connection(self):
        ns, nonce = self.connect_ns("carol@example.com")
        _, tokens = client.request_tokens(server, *CAROL)
        ticket, secret = tokens["messengerclear.live.com"]
        ns.expect("USR", ns.command("USR SSO S %s %s" % (ticket, mbi.encrypt(secret, nonce))))
        ns.expect("CHG", ns.command("CHG NLN 0"))
        ns.expect("CHL")
        trid = ns.command("QRY " + client.PRODUCT_ID, b"0" * 32)
        self.assertEqual(ns.expect("540")[0], ["540", str(trid)])
        self.assertTrue(ns.closed_by_server())

    def test_list_uploads_are_checked(self):
        carol = self.sign_in(CAROL)
        cases = [
            (b'<ml l="1"><d n="example.com"><c n="bob" l="3" t="1"/></d></ml>', "OK"),
            (b'<ml l="1"><d n="example.com"> <c n="bob" l="3" t="1"/></d></ml>', "240"),
            (b'<ml l="1"><d n="example.com"><c n="bob" l="3" t="1"></d></ml>', "240"),
            (b'<ml><d n="example.com"><c n="bob" l="6" t="1"/></d></ml>', "241"),
            (b'<ml><d n="example.com"><c n="bob" l="9" t="1"/></d></ml>', "241"),
            (b'<ml><d n="exa mple"><c n="bob" l="1" t="1"/></d></ml>', "241"),
            (b'<ml><x n="example.com"/></ml>', "240"),
        ]
        for payload, expected in cases:
            with self.subTest(payload=payload):
                trid = carol.ns.command("ADL", payload)
                tokens, _ = carol.ns.read()
                self.assertEqual(tokens[:2] if expected != "OK" else tokens, [expected, str(trid)]
                                 if expected != "OK" else ["ADL", str(trid), "OK"])


class AddressBookTest(ServerTest):
    AB = "{http://www.msn.com/webservices/AddressBook}"

    def test_lists_come_from_the_accounts_file(self):
        _, tokens = client.request_tokens(server, *ALICE)
        ticket = tokens["contacts.msn.com"][0]
        status, reply = client.address_book(server, ticket, "FindMembership")
        self.assertEqual(status, 200)
        roles = {m.find(self.AB + "MemberRole").text: sorted(p.text for p in m.iter(self.AB + "PassportName"))
                 for m in reply.iter(self.AB + "Membership")}
        self.assertEqual(roles["Allow"], ["bob@example.com", "carol@example.com"])
        self.assertEqual(roles["Reverse"], ["bob@example.com", "carol@example.com"])
        self.assertNotIn("Block", roles)

        status, reply = client.address_book(server, ticket, "ABFindAll")
        self.assertEqual(status, 200)
        contacts = {c.find(self.AB + "contactType").text + " " + c.find(self.AB + "passportName").text:
                    c.find(self.AB + "displayName").text for c in reply.iter(self.AB + "contactInfo")}
        self.assertEqual(contacts, {"Me alice@example.com": "Alice", "Regular bob@example.com": "Bob the Builder",
                                    "Regular carol@example.com": "Carol \u010capek"})

    def test_ticket_of_another_site_is_refused(self):
        _, tokens = client.request_tokens(server, *ALICE)
        status, reply = client.address_book(server, tokens["messengerclear.live.com"][0], "ABFindAll")
        self.assertEqual(status, 500)
        self.assertEqual(reply.find(".//" + self.AB + "errorcode").text, "PassportAuthFail")


class SwitchboardTest(ServerTest):
    def test_message_between_two_accounts(self):
        alice = self.sign_in(ALICE, contacts=["bob@example.com"])
        bob = self.sign_in(BOB, contacts=["alice@example.com"])
        board = self.opened(alice.switchboard())
        trid = board.command("CAL dave@example.com")
        self.assertEqual(board.read()[0], ["217", str(trid)])
        trid = board.command("CAL bob@example.com")
        self.assertEqual(board.expect("CAL", trid)[0][2], "RINGING")
        bob_board, members = bob.answer()
        self.opened(bob_board)
        self.assertEqual([m[4] for m in members], ["alice@example.com"])
        self.assertEqual(board.expect("JOI")[0][1], "bob@example.com")

        text = client.text_message("hello, Bob \u2603")
        trid = board.command("MSG A", text)
        received, payload = bob_board.expect("MSG")
        self.assertEqual((received[1], payload), ("alice@example.com", text))
        board.expect("ACK", trid)
        self.assertTrue(server.query("kind=message", "sender=alice@example.com", "body=hello, Bob \u2603"))

        bob_board.send("OUT")
        self.assertEqual(board.expect("BYE")[0], ["BYE", "bob@example.com"])

    def test_wrong_cookie_is_refused(self):
        self.sign_in(CAROL)
        board = self.opened(Lines(server.address, server.ready["ports"]["sb"]))
        trid = board.command("USR carol@example.com 1.2.3")
        self.assertEqual(board.read()[0], ["911", str(trid)])
        self.assertTrue(board.closed_by_server())


class OfflineMessageTest(ServerTest):
    def test_store_after_the_lock_key_challenge(self):
        alice = self.sign_in(ALICE)
        ticket = alice.tokens["messengersecure.live.com"][0]
        status, reply = client.store2(server, "alice@example.com", ticket, "dave@example.com", "see you, Dave")
        self.assertEqual(status, 500)
        root = client.ElementTree.fromstring(reply)
        number = root.find(".//{http://messenger.msn.com/ws/2004/09/oim/}LockKeyChallenge").text
        lockkey = challenge.answer(number, client.PRODUCT_ID, client.PRODUCT_KEY)
        status, _ = client.store2(server, "alice@example.com", ticket, "dave@example.com", "see you, Dave", lockkey)
        self.assertEqual(status, 200)
        stored = server.query("kind=oim", "from=alice@example.com", "to=dave@example.com", "text=see you, Dave")
        self.assertEqual(len(stored), 1)

        dave_ns, nonce = self.connect_ns("dave@example.com")
        _, tokens = client.request_tokens(server, *DAVE)
        ticket, secret = tokens["messengerclear.live.com"]
        dave_ns.expect("USR", dave_ns.command("USR SSO S %s %s" % (ticket, mbi.encrypt(secret, nonce))))
        dave_ns.expect("MSG")
        _, mail_data = dave_ns.expect("MSG")
        self.assertIn(b"<E>alice@example.com</E><I>%s</I>" % stored[0]["id"].encode(), mail_data)

    def test_ticket_of_another_account_is_refused(self):
        carol = self.sign_in(CAROL)
        ticket = carol.tokens["messengersecure.live.com"][0]
        status, reply = client.store2(server, "alice@example.com", ticket, "dave@example.com", "forged")
        self.assertEqual(status, 500)
        self.assertIn(b"TweenerChallenge", reply)


class ControlTest(ServerTest):
    def test_fault_closes_the_connection_at_the_named_step(self):
        self.assertEqual(server.control("faults ns.usr-ok@carol@example.com=close*1"), "ok")
        with self.assertRaises(EOFError):
            Session(server, *CAROL)
        self.sign_in(CAROL)  # the fault fired once
        self.assertTrue(server.query("kind=fault", "step=ns.usr-ok"))

    def test_faults_change_what_the_server_sends(self):
        gcf = b"<?xml version="
        cases = [
            ("close", lambda data, closed: closed and b"GCF" not in data),
            ("garbage", lambda data, closed: b"GARBAGE" in data and b"GCF" not in data),
            ("badlength:99999", lambda data, closed: b"GCF 0 99999\r\n" + gcf in data),
            ("oversize:100000", lambda data, closed: b"GCF 0 100000\r\n" + gcf in data and len(data) > 100000),
            ("badxml", lambda data, closed: b"GCF 0 %d\r\n%s" % (len(BROKEN_XML), BROKEN_XML) in data),
            ("slow:50", lambda data, closed: b"GCF 0 " in data and not closed),
        ]
        _, tokens = client.request_tokens(server, *CAROL)
        ticket, secret = tokens["messengerclear.live.com"]
        for action, check in cases:
            with self.subTest(action):
                self.assertEqual(server.control("faults ns.gcf@carol@example.com=%s*1" % action), "ok")
                ns, nonce = self.connect_ns("carol@example.com")
                ns.command("USR SSO S %s %s" % (ticket, mbi.encrypt(secret, nonce)))
                data, closed = ns.drain(0.5)
                self.assertTrue(check(data, closed), (data[:200], closed))

    def test_invalid_xml_from_a_named_service(self):
        self.assertEqual(server.control("faults rst=badxml*1"), "ok")
        self.assertEqual(client.post(server, "/RST.srf", client.token_request(*CAROL)), (200, BROKEN_XML))

    def test_reused_state_with_another_address_gets_a_matching_certificate(self):
        other = start(state=server.state)
        try:
            with socket.create_connection((other.address, other.ready["ports"]["https"]), timeout=5) as raw:
                with other.tls().wrap_socket(raw, server_hostname=other.address) as tls:
                    self.assertEqual(tls.version()[:3], "TLS")
            self.assertEqual(other.ready["ca_file"], server.ready["ca_file"])
        finally:
            self.assertEqual(other.stop(), 0)


if __name__ == "__main__":
    unittest.main()
