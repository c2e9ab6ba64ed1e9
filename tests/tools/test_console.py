"""mslm-chat without a server: arguments, bad input, the end of input and signals.

Run by ctest with MSLM_CHAT set to the program.
"""

import io
import json
import os
import pty
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "demo"))

from chat_processes import Chat, Printer  # noqa: E402

PROGRAM = os.environ.get("MSLM_CHAT", "mslm-chat")
ALICE = "alice@example.com"
QUIET = Printer(io.StringIO())


def run(args, stdin="", password="alice123", settings=None, **options):
    environment = dict(os.environ)
    environment.pop("MSLM_PASSWORD", None)
    environment.update(settings or {})
    if password is not None:
        environment["MSLM_PASSWORD"] = password
    return subprocess.run([PROGRAM] + args, input=stdin, capture_output=True, text=True,
                          env=environment, timeout=30, **options)


class ArgumentsTest(unittest.TestCase):
    def test_help_lists_the_commands_and_exits_0(self):
        result = run(["--help"])
        self.assertEqual(result.returncode, 0)
        for word in ("/status online|away|busy|invisible|offline", "/psm TEXT", "/contacts",
                     "/msg SIGN-IN-NAME TEXT", "/nudge SIGN-IN-NAME", "/typing SIGN-IN-NAME",
                     "/reply TEXT", "/g N TEXT", "/help", "/quit", "MSLM_PASSWORD",
                     "--timestamps", "--keep-offline-messages"):
            self.assertIn(word, result.stdout)

    def test_bad_arguments_exit_2_with_the_usage(self):
        for args in ([], ["alice"], ["--nope", ALICE], [ALICE, "alice123"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage: mslm-chat [--json] [--offline] [--timestamps]",
                              result.stderr)
                self.assertIn("[--plugin PATH] SIGN-IN-NAME", result.stderr)
        self.assertNotIn("alice123", run([ALICE, "alice123"]).stderr)

    def test_a_plugin_that_cannot_be_loaded_is_an_error(self):
        result = run(["--plugin", "/nonexistent/libmslm.so", "--offline", ALICE])
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot load the plugin /nonexistent/libmslm.so", result.stderr)
        result = run(["--plugin", "/bin/sh", "--offline", ALICE])
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot load the plugin /bin/sh", result.stderr)

    def test_without_password_or_terminal_it_says_so(self):
        result = run(["--offline", ALICE], password=None, start_new_session=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("set MSLM_PASSWORD", result.stderr)
        result = run(["--offline", ALICE], password="")
        self.assertEqual(result.returncode, 1)
        self.assertIn("MSLM_PASSWORD is set but empty", result.stderr)


class PasswordPromptTest(unittest.TestCase):
    def test_the_prompt_does_not_echo_the_password(self):
        environment = dict(os.environ)
        environment.pop("MSLM_PASSWORD", None)
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, "--offline", ALICE], environment)
        try:
            seen = read_until(terminal, b"Password for alice@example.com: ")
            os.write(terminal, b"s3cret-word\n")
            seen += read_until(terminal, b"offline: /status online signs in as alice@example.com")
            os.write(terminal, b"/quit\n")
            seen += read_until(terminal, None)
            self.assertNotIn(b"s3cret-word", seen)
        finally:
            status = reap(pid)
            os.close(terminal)
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)


class LineEditingTest(unittest.TestCase):
    """On a terminal, lines are edited and recalled from the history."""

    def test_editing_keys_and_history(self):
        environment = dict(os.environ, MSLM_PASSWORD="alice123", TERM="xterm")
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, "--offline", ALICE], environment)
        try:
            read_until(terminal, b"> ")
            os.write(terminal, b"/psm first\r")
            read_until(terminal, b"personal message set: first")
            # Up recalls "/psm first"; five backspaces leave "/psm ".
            os.write(terminal, b"\x1b[A" + b"\x7f" * 5 + b"second\r")
            read_until(terminal, b"personal message set: second")
            # Ctrl-A goes to the start of the line, Ctrl-E to its end.
            os.write(terminal, b"sm third\x01/p\x05!\r")
            read_until(terminal, b"personal message set: third!")
            os.write(terminal, b"\x04")  # Ctrl-D on an empty line: the end of input
            seen = read_until(terminal, None)
            self.assertNotIn(b"not a command", seen)
        finally:
            status = reap(pid)
            os.close(terminal)
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)


def reap(pid, grace=20):
    """The exit status of a child on a terminal; killed when it has not ended within `grace`
    seconds (a test that failed half-way leaves it waiting for input)."""
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    return os.waitpid(pid, 0)[1]


def read_until(fd, wanted, timeout=20):
    """Bytes read from fd until `wanted` appears (None: until the other side closes)."""
    seen = b""
    deadline = time.monotonic() + timeout
    while wanted is None or wanted not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("waited for %r, got %r" % (wanted, seen))
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side is gone
            chunk = b""
        if not chunk:
            if wanted is None:
                return seen
            raise AssertionError("ended before %r, got %r" % (wanted, seen))
        seen += chunk
    return seen


class InputTest(unittest.TestCase):
    def test_bad_input_gets_a_message_and_the_program_goes_on(self):
        # From another working directory: the plugin is found beside the program.
        lines = ["/bogus", "hello", "/msg bob@example.com", "/msg bob hi", "/status sleepy",
                 "/nudge", "/typing", "/contacts", "/msg " + "x" * 20000, "/g 1 hi",
                 "/reply hi", "/contacts"]
        result = run(["--offline", ALICE], stdin="\n".join(lines) + "\n", cwd="/")
        self.assertEqual(result.returncode, 0, result.stderr)
        errors = result.stderr.splitlines()
        expected = ["unknown command /bogus", "not a command", "missing TEXT",
                    "not a sign-in name: bob", "unknown status sleepy", "missing SIGN-IN-NAME",
                    "missing SIGN-IN-NAME", "line longer than 16384 bytes ignored",
                    "there is no group 1", "nobody to reply to yet"]
        self.assertEqual(len(errors), len(expected), result.stderr)
        for line, part in zip(errors, expected):
            self.assertTrue(line.startswith("mslm-chat: "), line)
            self.assertIn(part, line)
        self.assertEqual(result.stdout.splitlines(),
                         ["offline: /status online signs in as alice@example.com",
                          "no contacts yet (the list arrives at sign-in)",
                          "no contacts yet (the list arrives at sign-in)"])

    def test_errors_show_control_bytes_of_the_input_as_escapes(self):
        result = run(["--offline", ALICE],
                     stdin="/bo\x1b[2Jgus\n/status \u202eenilno\n/msg b\u200bob@example.com\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("\x1b", result.stderr)
        self.assertEqual(result.stderr.splitlines(),
                         ["mslm-chat: unknown command /bo\\x1B[2Jgus (/help lists them)",
                          "mslm-chat: unknown status \\u202Eenilno: "
                          "/status online|away|busy|invisible|offline",
                          "mslm-chat: not a sign-in name: b\\u200Bob@example.com"])

    def test_a_message_before_the_contact_list_waits_for_it_and_is_named_when_never_sent(self):
        # Offline, the list never comes: at the end the text is named and the status is 1.
        result = run(["--offline", ALICE],
                     stdin="/msg bob@example.com hi there\n/nudge carol@example.com\n")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.splitlines()[1:],
                         ["to bob@example.com (queued until the contact list is in): hi there",
                          "to carol@example.com (queued until the contact list is in): a nudge"])
        self.assertEqual(result.stderr.splitlines(),
                         ["mslm-chat: not sent to bob@example.com: hi there",
                          "mslm-chat: 1 of 1 text not sent"])

    def test_a_malformed_setting_is_named_at_start(self):
        environment = {"MSLM_LOGIN_URL": "http://127.0.0.5/RST.srf",
                       "MSLM_DISPATCH_HOST": "127.0.0.5:1863", "MSLM_OIM_URL": ""}
        result = run(["--offline", ALICE], stdin="/quit\n", settings=environment)
        self.assertEqual(result.returncode, 0, result.stderr)
        errors = result.stderr.splitlines()
        self.assertEqual(len(errors), 2, result.stderr)
        self.assertTrue(errors[0].startswith("mslm-chat: MSLM_DISPATCH_HOST is not "), errors)
        self.assertIn('"127.0.0.5:1863"', errors[0])
        self.assertTrue(errors[1].startswith("mslm-chat: MSLM_LOGIN_URL is not a full https:// URL"),
                        errors)

    def test_json_mode_prints_nothing_but_json(self):
        result = run(["--json", "--offline", ALICE], stdin="/bogus\n/contacts\n/psm hi\n/help\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        objects = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(objects, [{"error": "unknown command /bogus (/help lists them)"},
                                   {"contacts_end": 0}])
        self.assertIn("mslm-chat: unknown command /bogus", result.stderr)
        self.assertIn("/g N TEXT", result.stderr)  # /help, kept off standard output

    def test_quit_ends_at_once_when_not_signed_in(self):
        started = time.monotonic()
        result = run(["--offline", ALICE], stdin="/quit\n/status online\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("signing in", result.stdout)
        self.assertLess(time.monotonic() - started, 10)

    def test_sigint_sigterm_and_sighup_end_it_with_status_0(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                chat = Chat(PROGRAM, ALICE, None, QUIET,
                            options=["--offline"], timeout=20)
                try:
                    chat.expect(r"^offline: ")
                    chat.process.send_signal(signal_number)
                    self.assertEqual(chat.wait_exit(), 0)
                finally:
                    chat.kill()


if __name__ == "__main__":
    unittest.main()
