"""mslm-chat's readable output against the local test server, as a person or a script uses it:
every text either arrives or is named as not sent, a failed sign-in says why, and on a terminal
incoming lines leave the line being typed whole.

Run by ctest with MSLM_CHAT set to the program.
"""

import io
import json
import os
import pty
import random
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "demo"))

from chat_processes import Chat, Printer, Server  # noqa: E402
from test_console import read_until, reap  # noqa: E402

PROGRAM = os.environ.get("MSLM_CHAT", "mslm-chat")
ALICE = "alice@example.com"
BOB = "bob@example.com"
CAROL = "carol@example.com"
server = None


def setUpModule():
    global server
    server = Server()


def tearDownModule():
    if server is not None:
        server.stop()


def start(test, name, options=(), serving=None, **more):
    chat = Chat(PROGRAM, name, serving or server, Printer(io.StringIO()), options=options,
                timeout=30, separate_errors=True, **more)
    test.addCleanup(chat.kill)
    return chat


def rest_of_output(chat):
    lines = []
    while True:
        line = chat.next_line()
        if line is None:
            return lines
        lines.append(line)


def rest_of_errors(chat):
    lines = []
    while True:
        line = chat.errors.get(timeout=30)
        if line is None:
            return lines
        lines.append(line)


class DeliveryTest(unittest.TestCase):
    def test_twenty_piped_messages_all_arrive_and_each_is_confirmed(self):
        bob = start(self, BOB, ["--json"])
        bob.expect(r'^\{"event":"kel/system/login"')
        alice = start(self, ALICE)
        texts = ["message %d of 20" % n for n in range(1, 21)]
        for text in texts:
            alice.send("/msg %s %s" % (BOB, text))
        alice.end_input()
        output = rest_of_output(alice)
        self.assertEqual(alice.wait_exit(), 0, "\n".join(output))
        self.assertEqual([line for line in output if line.startswith("sent to ")],
                         ["sent to Bob the Builder: " + text for text in texts])
        # The end of input came long before the texts went out: the program said it waits for
        # them, and nothing else.
        errors = rest_of_errors(alice)
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], r"^mslm-chat: waiting for \d+ texts? still on the way \(at most 30 s")
        received = []
        while len(received) < len(texts):
            event = json.loads(bob.next_line())
            if event["event"] == "kel/chat/recv_msg":
                received.append(event["msg"])
        self.assertEqual(received, texts)
        bob.end_input()
        self.assertEqual(bob.wait_exit(), 0)

    def test_a_text_that_cannot_go_out_is_named_and_the_status_is_1(self):
        # Carol is offline and the offline-message service drops every request.
        failing = Server(faults="store2=close")
        self.addCleanup(failing.stop)
        alice = start(self, ALICE, serving=failing)
        alice.expect(r"^signed in as alice@example\.com$")
        alice.send("/msg %s Lost in the post" % CAROL)
        alice.expect(r"^to Carol \S+ \(queued\): Lost in the post$")
        alice.end_input()
        alice.expect_error(r"^mslm-chat: waiting for 1 text still on the way \(at most 30 s")
        alice.process.send_signal(signal.SIGINT)  # a person who will not wait that long
        output = rest_of_output(alice)
        errors = rest_of_errors(alice)
        self.assertEqual(alice.wait_exit(), 1)
        self.assertIn("mslm-chat: 1 of 1 text not sent", errors)
        # Named once: as the plugin gives it up, or at the end when it never said.
        named = [line for line in output + errors
                 if "not sent to" in line and line.endswith(": Lost in the post")]
        self.assertEqual(len(named), 1, output + errors)


class SignInTest(unittest.TestCase):
    def test_a_failed_sign_in_names_the_reason(self):
        nobody = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255),
                                   random.randint(2, 254))
        cases = [
            ({"password": "wrong"}, r"^could not sign in: wrong password for alice@example\.com$"),
            ({"settings": {"MSLM_DISPATCH_HOST": nobody}},
             r"^could not sign in: cannot reach %s:1863$" % nobody.replace(".", r"\.")),
            ({"settings": {"MSLM_CA_FILE": ""}}, r"^could not sign in: certificate not trusted$"),
            ({"settings": {"MSLM_LOGIN_URL": "http://%s/RST.srf" % server.address}},
             r"^could not sign in: the setting MSLM_LOGIN_URL is not valid$"),
        ]
        for arguments, line in cases:
            with self.subTest(line=line):
                alice = start(self, ALICE, **arguments)
                alice.expect(line)
                alice.end_input()
                self.assertEqual(alice.wait_exit(), 0)

    def test_signed_in_from_another_place(self):
        first = start(self, ALICE)
        first.expect(r"^signed in as alice@example\.com$")
        second = start(self, ALICE)
        second.expect(r"^signed in as alice@example\.com$")
        first.expect(r"^signed out: signed in from another place; not signing in again by itself$")
        first.end_input()
        self.assertEqual(first.wait_exit(), 0)
        second.end_input()
        self.assertEqual(second.wait_exit(), 0)


class RevivalTest(unittest.TestCase):
    """What a person does against a server that speaks as today's revival server does."""

    def test_chat_offline_message_and_signing_in_again_after_the_server_restarts(self):
        revival = Server(dialect="revival")
        self.addCleanup(lambda: revival.stop())
        alice = start(self, ALICE, serving=revival)
        alice.expect(r"^signed in as alice@example\.com$")
        bob = start(self, BOB, serving=revival)
        bob.expect(r"^signed in as bob@example\.com$")
        # Names as the server keeps them: no sign-in renamed anyone to an address.
        alice.expect(r"^Bob the Builder is now online$")
        alice.send("/contacts")
        alice.expect(r"^  bob@example\.com - online - Bob the Builder$")

        alice.send("/msg %s Hi Bob" % BOB)
        bob.expect(r"^Alice: Hi Bob$")
        alice.expect(r"^sent to Bob the Builder: Hi Bob$")
        bob.send("/typing %s" % ALICE)
        alice.expect(r"^Bob the Builder is typing\.\.\.$")
        bob.send("/msg %s Hello Alice" % ALICE)
        alice.expect(r"^Bob the Builder: Hello Alice$")
        alice.send("/nudge %s" % BOB)
        bob.expect(r"^Alice sent you a nudge$")
        bob.end_input()
        self.assertEqual(bob.wait_exit(), 0)
        alice.expect(r"^Bob the Builder is now offline$")

        alice.send("/msg %s See you tomorrow" % BOB)
        alice.expect(r"^offline message to Bob the Builder stored for later: See you tomorrow$")
        self.assertTrue(revival.query("kind=oim", "from=" + ALICE, "to=" + BOB,
                                      "text=See you tomorrow"))
        sent_names = [entry["line"] for entry in revival.query("kind=recv", "line~PRP ", wait=0)]
        self.assertFalse([line for line in sent_names if "@" in line], sent_names)

        # The server goes away and comes back on the same address, with the same accounts and
        # certificates: alice is signed in again.
        revival.stop(keep_state=True)
        alice.expect(r"^connection lost.*; signing in again in 5 s$")
        revival = Server(address=revival.address, dialect="revival", state=revival.state)
        alice.expect(r"^signed in as alice@example\.com$", timeout=60)
        alice.end_input()
        self.assertEqual(alice.wait_exit(), 0)


class TerminalTest(unittest.TestCase):
    def test_an_incoming_message_leaves_the_line_being_typed_whole(self):
        environment = dict(os.environ, MSLM_PASSWORD="alice123", TERM="xterm",
                           **server.environment())
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, ALICE], environment)
        bob = None
        try:
            read_until(terminal, b"signed in as alice@example.com")
            bob = start(self, BOB)
            bob.expect(r"^signed in as bob@example\.com$")
            read_until(terminal, b"Bob the Builder is now online")
            os.write(terminal, b"/psm hal")
            read_until(terminal, b"/psm hal")
            bob.send("/msg %s Knock knock" % ALICE)
            seen = read_until(terminal, b"Bob the Builder: Knock knock")
            # The typed line is drawn again under the message.
            after = seen[seen.index(b"Knock knock"):]
            if b"/psm hal" not in after:
                after += read_until(terminal, b"/psm hal")
            os.write(terminal, b"f\r")
            seen += read_until(terminal, b"personal message set: half")
            self.assertNotIn(b"not a command", seen)
            os.write(terminal, b"\x04")
            read_until(terminal, None)
        finally:
            status = reap(pid)
            os.close(terminal)
            if bob is not None:
                bob.kill()
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)


if __name__ == "__main__":
    unittest.main()
