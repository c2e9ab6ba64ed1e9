"""mslm-chat --json against the local test server: every line on standard output is one JSON
object, an event with all its keys or (after /contacts) a contact node with all its keys.

Run by ctest with MSLM_CHAT set to the program.
"""

import io
import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "demo"))

from chat_processes import Chat, JsonEvents, Printer, Server  # noqa: E402

PROGRAM = os.environ.get("MSLM_CHAT", "mslm-chat")
ALICE = "alice@example.com"
BOB = "bob@example.com"
CAROL = "carol@example.com"
MSLM = 0x6D736C6D
server = None


def setUpModule():
    global server
    server = Server()


def tearDownModule():
    if server is not None:
        server.stop()


class JsonChat(JsonEvents):
    """An mslm-chat --json process whose output is read as JSON objects."""

    def __init__(self, test, name, options=(), serving=None):
        self.log = io.StringIO()
        self.chat = Chat(PROGRAM, name, serving or server, Printer(self.log),
                         options=["--json"] + list(options), timeout=30, separate_errors=True)
        self.test = test
        self.events = []  # events read and not yet passed by event()
        self.nodes = []
        self.contacts_end = None
        self.errors = []
        test.addCleanup(self.chat.kill)

    def read(self):
        """The next output line as an object; besides events, the contact nodes, the end of
        /contacts and errors."""
        value = super().read()
        if value is None or "event" in value:
            return value
        if "contacts_end" in value:
            self.test.assertEqual(list(value), ["contacts_end"])
            self.contacts_end = value["contacts_end"]
        elif "error" in value:
            self.test.assertEqual(list(value), ["error"])
            self.errors.append(value["error"])
        else:
            self.test.assertIn("unique_id", value)  # a contact node
            self.nodes.append(value)
        return value


    def contacts(self, count):
        """Sends /contacts and returns the contact nodes it printed, by sign-in name; they end
        with {"contacts_end":N}, N their number."""
        self.nodes = []
        self.contacts_end = None
        self.chat.send("/contacts")
        while self.contacts_end is None:
            if self.read() is None:
                self.test.fail("%s ended during /contacts" % self.chat.label)
        self.test.assertEqual(self.contacts_end, len(self.nodes))
        self.test.assertEqual(len(self.nodes), count)
        return {node["name"]: node for node in self.nodes}

    def send(self, line):
        self.chat.send(line)

    def chat_events(self):
        """Every event the program printed, read or not."""
        return [json.loads(line) for line in self.chat.seen if line.startswith('{"event"')]

    def finish(self):
        """Ends the input; the last line must be the logout and the exit status 0."""
        self.chat.end_input()
        values = self.rest()
        self.test.assertEqual(values[-1] if values else None, {"event": "kel/system/logout"})
        self.test.assertEqual(self.chat.wait_exit(), 0)


def signed_in(test, name, serving=None):
    chat = JsonChat(test, name, serving=serving)
    test.assertEqual(chat.event("kel/contact/roster"), {"event": "kel/contact/roster"})
    test.assertEqual(chat.event("kel/system/login"), {"event": "kel/system/login", "code": 0})
    return chat


class SignInTest(unittest.TestCase):
    def test_sign_in_contacts_presence_and_sign_out(self):
        alice = signed_in(self, ALICE)
        nodes = alice.contacts(2)
        self.assertEqual(sorted(nodes), [BOB, CAROL])
        bob_node = nodes[BOB]
        self.assertEqual(bob_node["network"], MSLM)
        self.assertTrue(bob_node["unique_id"].startswith(BOB + "/"))
        self.assertTrue(bob_node["unique_id"].endswith("/mslm"))
        self.assertEqual((bob_node["account"], bob_node["id"]), (BOB, BOB))
        self.assertEqual(bob_node["status"], 0)
        self.assertEqual(bob_node["alias"], "Bob the Builder")
        self.assertIsInstance(bob_node["uid"], int)
        bob_uid = bob_node["uid"]

        # Bad input: a message on standard error, and the same as a JSON error object.
        alice.send("/msg dave@example.com hello")
        alice.chat.expect_error(r"^mslm-chat: unknown contact dave@example\.com")
        alice.contacts(2)
        self.assertEqual(alice.errors, ["unknown contact dave@example.com (/contacts lists them)"])

        bob = signed_in(self, BOB)
        self.assertEqual(alice.event("kel/system/status", id=bob_uid),
                         {"event": "kel/system/status", "id": bob_uid, "status": 1})
        bob.send("/status busy")
        alice.event("kel/system/status", id=bob_uid, status=3)
        bob.send("/psm Out to lunch")
        self.assertEqual(alice.event("kel/contact/profile", id=bob_uid),
                         {"event": "kel/contact/profile", "id": bob_uid})
        self.assertEqual(alice.contacts(2)[BOB]["whatsup"], "Out to lunch")

        # SIGINT signs Bob out: his last line is the logout, and he exits with 0.
        bob.chat.process.send_signal(signal.SIGINT)
        last = None
        while True:
            value = bob.read()
            if value is None:
                break
            last = value
        self.assertEqual(last, {"event": "kel/system/logout"})
        self.assertEqual(bob.chat.wait_exit(), 0)
        alice.event("kel/system/status", id=bob_uid, status=0)
        alice.finish()
        self.assertEqual(alice.chat.seen[-1], '{"event":"kel/system/logout"}')


class ChatTest(unittest.TestCase):
    def test_messages_typing_nudges_and_offline_messages(self):
        alice = signed_in(self, ALICE)
        bob = signed_in(self, BOB)
        bob_uid = alice.contacts(2)[BOB]["uid"]
        alice_uid = bob.contacts(2)[ALICE]["uid"]
        alice.event("kel/system/status", id=bob_uid, status=1)
        bob.event("kel/system/status", id=alice_uid, status=1)

        # Bob opens the conversation: Alice sees tag 0 and the switchboard's session_id.
        text = 'Gr\u00fc\u00dfe \u2713 "quoted" back\\slash'
        bob.send("/msg %s %s" % (ALICE, text))
        received = alice.event("kel/chat/recv_msg", id=bob_uid)
        self.assertEqual(list(received), ["event", "id", "msg", "tag", "session_id"])
        self.assertEqual(received["msg"], text)
        self.assertEqual(received["tag"], 0)
        self.assertNotEqual(received["session_id"], 0)

        # Alice's typing notice and reply go into Bob's conversation: Bob sees his own tag.
        alice.send("/typing " + BOB)
        typing = bob.event("kel/chat/typing", id=alice_uid)
        self.assertEqual(list(typing), ["event", "id", "stat", "tag", "session_id"])
        self.assertEqual(typing["stat"], 1)
        self.assertNotEqual(typing["tag"], 0)
        alice.send("/msg %s Fine, thanks." % BOB)
        reply = bob.event("kel/chat/recv_msg", id=alice_uid)
        self.assertEqual(reply["msg"], "Fine, thanks.")
        self.assertEqual((reply["tag"], reply["session_id"]), (typing["tag"], typing["session_id"]))
        # With the outcome events the console turns on, Alice learns that it went out.
        sent = alice.event("kel/chat/sent", id=bob_uid)
        self.assertEqual(list(sent), ["event", "id", "tag", "session_id", "offline"])
        self.assertEqual((sent["session_id"], sent["offline"]), (reply["session_id"], 0))
        alice.send("/nudge " + BOB)
        self.assertEqual(bob.event("kel/chat/buzz", id=alice_uid),
                         {"event": "kel/chat/buzz", "id": alice_uid, "tag": typing["tag"],
                          "session_id": typing["session_id"]})

        # Carol is offline: the text is stored on the server as an offline message.
        alice.send("/msg %s See you at eight" % CAROL)
        stored = server.query("kind=oim", "from=" + ALICE, "to=" + CAROL, "text=See you at eight",
                              wait=30)
        self.assertTrue(stored, "no offline message stored for carol")
        carol_uid = alice.contacts(2)[CAROL]["uid"]
        self.assertEqual(alice.event("kel/chat/sent", id=carol_uid)["offline"], 1)
        bob.finish()
        alice.finish()


class OfflineMessagesTest(unittest.TestCase):
    def test_fetched_at_the_next_sign_in_once_and_left_alone_on_request(self):
        # A server of its own: nothing else waits for Carol there.
        own = Server()
        self.addCleanup(own.stop)
        alice = signed_in(self, ALICE, own)
        alice.send("/msg %s First, while you were out" % CAROL)
        alice.send("/msg %s Second, still out" % CAROL)
        carol_uid = alice.contacts(2)[CAROL]["uid"]
        for _ in range(2):
            self.assertEqual(alice.event("kel/chat/sent", id=carol_uid)["offline"], 1)
        alice.finish()

        # --keep-offline-messages: Carol sees none of them, and they stay on the server.
        carol = JsonChat(self, CAROL, ["--keep-offline-messages"], own)
        carol.event("kel/system/login")
        carol.contacts(2)
        carol.finish()
        self.assertFalse([e for e in carol.chat_events() if e["event"] == "kel/chat/recv_msg"])

        # Signed in as the console does by default: both, oldest first, once.
        carol = signed_in(self, CAROL, own)
        alice_uid = carol.contacts(2)[ALICE]["uid"]
        first = carol.event("kel/chat/recv_msg", id=alice_uid)
        second = carol.event("kel/chat/recv_msg", id=alice_uid)
        self.assertEqual(list(first), ["event", "id", "msg", "tag", "session_id", "offline", "time"])
        self.assertEqual([first["msg"], second["msg"]],
                         ["First, while you were out", "Second, still out"])
        self.assertEqual((first["tag"], first["session_id"], first["offline"]), (0, 0, 1))
        self.assertLessEqual(first["time"], second["time"])
        carol.finish()
        carol = signed_in(self, CAROL, own)
        carol.contacts(2)
        carol.finish()
        self.assertFalse([e for e in carol.chat_events() if e["event"] == "kel/chat/recv_msg"])


if __name__ == "__main__":
    unittest.main()
