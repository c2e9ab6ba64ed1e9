"""mslm-chat.exe (the x86_64 Windows build, loading mslm.dll) under wine64, against the local test
server on this machine, chatting with the Linux mslm-chat: sign-in, contact list, a message each
way with the plugin's word that it went out, a nudge each way, an offline message stored and
sign-out, once with each poll function of the plugin's Windows socket layer (WSAPoll, and
select_poll through the test switch MSLM_TEST_SELECT_POLL=1); the readable output of texts piped
in (each confirmed, the contact shown by friendly name, the wait for them at the end of input),
and of a text that cannot go out (named after Ctrl-C ends the wait, exit status 1); and a sign-in
whose server certificate does not chain to a trusted root, which must be refused with that reason.

Run by ctest in the x86_64 Windows build of scripts/test-windows, with MSLM_CHAT_EXE (the Windows
program), MSLM_CHAT (the Linux program) and WINE (wine64's loader) set, and WINEPREFIX naming a
prefix whose wineserver runs. Every Windows program runs under `timeout`.
"""

import io
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "demo"))

from chat_processes import Chat, JsonEvents, Printer, Server  # noqa: E402

EXE = os.environ.get("MSLM_CHAT_EXE", "mslm-chat.exe")
LINUX = os.environ.get("MSLM_CHAT", "mslm-chat")
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINE_LIMIT = 240  # seconds a Windows program may run at most
ALICE = "alice@example.com"
BOB = "bob@example.com"
CAROL = "carol@example.com"
NON_ASCII = "Gr\u00fc\u00dfe aus Windows \u2713"

folder = None
windows_program = None


def setUpModule():
    # The command that runs mslm-chat.exe, bounded: `timeout` passes SIGTERM on to wine.
    global folder, windows_program
    folder = tempfile.mkdtemp(prefix="mslm-wine-chat-")
    windows_program = os.path.join(folder, "mslm-chat-exe")
    with open(windows_program, "w") as script:
        script.write("#!/bin/sh\nexec timeout -k 10 %d %s %s \"$@\"\n"
                     % (WINE_LIMIT, shlex.quote(WINE), shlex.quote(EXE)))
    os.chmod(windows_program, 0o755)


def tearDownModule():
    subprocess.run(["rm", "-rf", folder], check=False)


def rest_of(lines):
    """The rest of a Chat's output or error lines, up to their end."""
    found = []
    while (line := lines.get(timeout=WINE_LIMIT)) is not None:
        found.append(line)
    return found


def windows_path(path):
    """A path of this machine as a Windows program under wine names it (drive Z: is /)."""
    return "Z:" + path.replace("/", "\\")


class Settings:
    """The plugin's settings for a server, as Chat takes them, with changes for one program."""

    def __init__(self, server, **changes):
        self.server = server
        self.changes = changes

    def environment(self):
        environment = self.server.environment()
        environment.update(self.changes)
        return environment


class JsonChat(JsonEvents):
    """An mslm-chat --json process; reads its output as JSON objects."""

    def __init__(self, test, program, name, settings):
        self.log = io.StringIO()
        self.chat = Chat(program, name, settings, Printer(self.log), options=["--json"],
                         timeout=90, separate_errors=True)
        self.test = test
        self.events = []
        test.addCleanup(self.stop)

    def stop(self):
        # SIGTERM first: through `timeout` it reaches wine, which ends the Windows program.
        if self.chat.process.poll() is None:
            self.chat.process.send_signal(signal.SIGTERM)
            try:
                self.chat.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        self.chat.kill()


    def contacts(self):
        """The contact nodes /contacts prints, by sign-in name, up to {"contacts_end":N}."""
        self.chat.send("/contacts")
        nodes = {}
        while True:
            value = self.read()
            if value is None:
                self.test.fail("%s ended during /contacts\n%s" % (self.chat.label, self.log.getvalue()))
            if "unique_id" in value:
                nodes[value["name"]] = value
            if "contacts_end" in value:
                self.test.assertEqual(value, {"contacts_end": len(nodes)}, self.log.getvalue())
                return nodes

    def send(self, line):
        self.chat.send(line)

    def finish(self, ctrl_c=False):
        """Ends the input (or presses Ctrl-C: wine turns SIGINT into the console's Ctrl-C event):
        the last event must be the logout, the exit status 0."""
        if ctrl_c:
            self.chat.printer.line("    %-6s> (Ctrl-C)" % self.chat.label)
            self.chat.process.send_signal(signal.SIGINT)
        else:
            self.chat.end_input()
        events = [value for value in self.rest() if "event" in value]
        self.test.assertEqual(events[-1] if events else None, {"event": "kel/system/logout"},
                              self.log.getvalue())
        self.test.assertEqual(self.chat.wait_exit(), 0, self.log.getvalue())


def windows_settings(server, **changes):
    """The settings for mslm-chat.exe: the test CA's file named as Windows names it."""
    return Settings(server, MSLM_CA_FILE=windows_path(server.settings["ca_file"]), **changes)


def signed_in(test, program, name, settings):
    chat = JsonChat(test, program, name, settings)
    chat.event("kel/contact/roster")
    test.assertEqual(chat.event("kel/system/login"), {"event": "kel/system/login", "code": 0})
    return chat


class ChatUnderWineTest(unittest.TestCase):
    server = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def converse(self, poll_switch, ctrl_c):
        server = self.server
        alice = signed_in(self, windows_program, ALICE,
                          windows_settings(server, MSLM_TEST_SELECT_POLL=poll_switch))
        nodes = alice.contacts()
        self.assertEqual(sorted(nodes), [BOB, CAROL])
        self.assertEqual(nodes[BOB]["alias"], "Bob the Builder")
        bob_uid = nodes[BOB]["uid"]
        carol_uid = nodes[CAROL]["uid"]

        bob = signed_in(self, LINUX, BOB, server)
        alice_uid = bob.contacts()[ALICE]["uid"]
        alice.event("kel/system/status", id=bob_uid, status=1)
        bob.event("kel/system/status", id=alice_uid, status=1)

        # Alice (on Windows) opens the conversation; Bob answers into it.
        alice.send("/msg %s %s" % (BOB, NON_ASCII))
        received = bob.event("kel/chat/recv_msg", id=alice_uid)
        self.assertEqual(received["msg"], NON_ASCII)
        self.assertEqual(received["tag"], 0)
        # The program turned the plugin's outcome events on for itself (a variable it set, read
        # by the DLL).
        sent = alice.event("kel/chat/sent", id=bob_uid)
        self.assertEqual(sent["offline"], 0)
        answer = "Antwort aus Linux: \u00e4\u00f6\u00fc \u263a"
        bob.send("/msg %s %s" % (ALICE, answer))
        reply = alice.event("kel/chat/recv_msg", id=bob_uid)
        self.assertEqual(reply["msg"], answer)
        self.assertNotEqual(reply["tag"], 0)  # the conversation Alice opened
        alice.send("/nudge " + BOB)
        bob.event("kel/chat/buzz", id=alice_uid)
        bob.send("/nudge " + ALICE)
        alice.event("kel/chat/buzz", id=bob_uid)

        # Bob signs out; Alice sees him go.
        bob.finish()
        alice.event("kel/system/status", id=bob_uid, status=0)

        # Carol is offline: Alice's text is stored on the server as an offline message.
        text = "Offline note from Windows (%s)" % (poll_switch and "select_poll" or "WSAPoll")
        alice.send("/msg %s %s" % (CAROL, text))
        self.assertEqual(alice.event("kel/chat/sent", id=carol_uid)["offline"], 1)
        stored = server.query("kind=oim", "from=" + ALICE, "to=" + CAROL, "text=" + text, wait=60)
        self.assertTrue(stored, "no offline message stored for carol")
        alice.finish(ctrl_c)

    def test_chat_with_wsapoll(self):
        self.converse("", ctrl_c=False)

    def test_chat_with_select_poll_ended_by_ctrl_c(self):
        self.converse("1", ctrl_c=True)

    def test_piped_texts_are_each_confirmed_by_friendly_name_before_the_program_ends(self):
        bob = signed_in(self, LINUX, BOB, self.server)
        log = io.StringIO()
        alice = Chat(windows_program, ALICE, windows_settings(self.server), Printer(log),
                     timeout=90, separate_errors=True)
        self.addCleanup(alice.kill)
        texts = ["%s (%d of 3)" % (NON_ASCII, n) for n in range(1, 4)]
        for text in texts:
            alice.send("/msg %s %s" % (BOB, text))
        alice.end_input()
        output = rest_of(alice.lines)
        errors = rest_of(alice.errors)
        self.assertEqual(alice.wait_exit(), 0, log.getvalue())
        self.assertEqual([line for line in output if line.startswith("sent to ")],
                         ["sent to Bob the Builder: " + text for text in texts], log.getvalue())
        # The input ended long before the texts went out: the program said that it waits.
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], r"^mslm-chat: waiting for \d texts? still on the way")
        self.assertEqual(output[-1], "signed out")
        self.assertEqual([bob.event("kel/chat/recv_msg")["msg"] for _ in texts], texts)
        bob.finish()


class NotSentUnderWineTest(unittest.TestCase):
    def test_ctrl_c_ends_the_wait_and_the_text_not_sent_is_named_with_status_1(self):
        # Carol is offline and the offline-message service drops every request.
        failing = Server(faults="store2=close")
        self.addCleanup(failing.stop)
        log = io.StringIO()
        alice = Chat(windows_program, ALICE, windows_settings(failing), Printer(log), timeout=90,
                     separate_errors=True)
        self.addCleanup(alice.kill)
        alice.expect(r"^signed in as alice@example\.com$")
        alice.send("/msg %s Lost in the post" % CAROL)
        alice.expect(r"^to Carol \S+ \(queued\): Lost in the post$")
        alice.end_input()
        alice.expect_error(r"^mslm-chat: waiting for 1 text still on the way \(at most 30 s")
        alice.printer.line("    %-6s> (Ctrl-C)" % alice.label)
        alice.process.send_signal(signal.SIGINT)  # wine turns it into the console's Ctrl-C
        output = rest_of(alice.lines)
        errors = rest_of(alice.errors)
        self.assertEqual(alice.wait_exit(), 1, log.getvalue())
        self.assertIn("mslm-chat: stopped waiting", errors)
        self.assertIn("mslm-chat: 1 of 1 text not sent", errors)
        named = [line for line in output + errors
                 if "not sent to" in line and line.endswith(": Lost in the post")]
        self.assertEqual(len(named), 1, log.getvalue())


class ProgramUnderWineTest(unittest.TestCase):
    def test_outcomes_without_a_server(self):
        # (arguments, password, exit status, text expected on standard output or error)
        rows = [
            (["--help"], "alice123", 0, "/msg SIGN-IN-NAME TEXT"),
            ([], "alice123", 2, "usage: mslm-chat"),
            (["--plugin", "Z:\\nonexistent\\mslm.dll", ALICE], "alice123", 1,
             "cannot load the plugin Z:\\nonexistent\\mslm.dll"),
            (["--plugin", windows_path(os.path.join(os.path.dirname(EXE), "libkel.dll")), ALICE],
             "alice123", 1, "has no kel_plugin_entry"),
            ([ALICE], None, 1, "set MSLM_PASSWORD"),  # no console to ask
        ]
        for args, password, status, text in rows:
            with self.subTest(args=args, password=password):
                environment = dict(os.environ)
                environment.pop("MSLM_PASSWORD", None)
                if password is not None:
                    environment["MSLM_PASSWORD"] = password
                result = subprocess.run([windows_program] + args, input="/quit\n",
                                        capture_output=True, text=True, env=environment,
                                        timeout=WINE_LIMIT + 30)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn(text, result.stdout + result.stderr)


class CertificateUnderWineTest(unittest.TestCase):
    def test_a_server_certificate_without_a_trusted_root_is_refused(self):
        # Without the test server's CA among the trusted roots, the token service's certificate
        # does not verify: the TLS connection is refused, so the sign-in ends before any token
        # is asked for.
        server = Server()
        self.addCleanup(server.stop)
        alice = JsonChat(self, windows_program, ALICE, Settings(server, MSLM_CA_FILE=""))
        events = []
        while not events or events[-1]["event"] != "kel/system/logout":
            value = alice.read()
            self.assertIsNotNone(value, "no logout\n" + alice.log.getvalue())
            if "event" in value:
                events.append(value)
        self.assertNotIn("kel/system/login", [event["event"] for event in events])
        self.assertEqual(events[-2], {"event": "kel/system/error", "reason": "certificate"})
        self.assertEqual(server.query("kind=request", wait=0), [])
        self.assertEqual(server.query("kind=tokens", wait=0), [])
        self.assertTrue(server.query("kind=recv", "server=ns", "line~USR", wait=0),
                        "the sign-in did not get as far as the token service")
        alice.chat.end_input()
        while (value := alice.read()) is not None:
            self.assertNotIn("event", value, alice.log.getvalue())
        self.assertEqual(alice.chat.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
