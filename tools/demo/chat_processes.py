"""The local test server and mslm-chat processes, driven through pipes with bounded waits.

Used by the demo (conversation.py) and by the end-to-end tests of mslm-chat. Python 3 standard
library only.
"""

import json
import os
import queue
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.path.join(ROOT, "testserver", "run")
QUERY = os.path.join(ROOT, "testserver", "query")
PASSWORDS = {
    "alice@example.com": "alice123",
    "bob@example.com": "bob123",
    "carol@example.com": "carol123",
    "dave@example.com": "dave123",
}


class Failure(Exception):
    """An expected event did not come in time, or a process ended badly."""


class Printer:
    """Whole lines to one stream from several threads."""

    def __init__(self, stream=None):
        self.stream = stream if stream is not None else sys.stdout
        self.lock = threading.Lock()

    def line(self, text):
        with self.lock:
            self.stream.write(text + "\n")
            self.stream.flush()


def random_address():
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(2, 254))


class Server:
    """testserver/run on a loopback address with its state in a temporary folder (or in `state`,
    the folder of a server stopped with keep_state, whose accounts and CA it goes on with), the
    server's fault plan when `faults` is given, and its dialect ("strict" or "revival") when
    `dialect` is."""

    def __init__(self, address=None, ready_timeout=30.0, faults=None, dialect=None, state=None):
        self.state = state or tempfile.mkdtemp(prefix="mslm-chat-server-")
        for _ in range(5):
            self.address = address or random_address()
            self.process = subprocess.Popen(
                [sys.executable, SERVER, "--address", self.address, "--state", self.state]
                + (["--faults", faults] if faults else [])
                + (["--dialect", dialect] if dialect else []),
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                text=True)
            lines = _reader(self.process.stdout)
            try:
                line = lines.get(timeout=ready_timeout)
            except queue.Empty:
                self.stop()
                raise Failure("the test server did not start within %g s" % ready_timeout)
            if line is not None and line.startswith("ready "):
                self.settings = json.loads(line[len("ready "):])
                return
            self.process.wait(timeout=10)
            if self.process.returncode == 1 and address is None:
                continue  # the address was taken: try another
            raise Failure("the test server did not start: %s" % self.process.stderr.read().strip())
        raise Failure("no free loopback address for the test server")

    def environment(self):
        """The plugin's settings for this server."""
        return {
            "MSLM_DISPATCH_HOST": self.settings["dispatch_host"],
            "MSLM_LOGIN_URL": self.settings["login_url"],
            "MSLM_CONTACTS_URL": self.settings["contacts_url"],
            "MSLM_OIM_URL": self.settings["oim_url"],
            "MSLM_RSI_URL": self.settings["rsi_url"],
            "MSLM_CA_FILE": self.settings["ca_file"],
        }

    def query(self, *conditions, wait=10.0):
        """Entries of the server's wire record that match every KEY=VALUE / KEY~TEXT condition."""
        result = subprocess.run(
            [sys.executable, QUERY, "--state", self.state, "--wait", str(wait)] + list(conditions),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=wait + 30)
        return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]

    def stop(self, keep_state=False):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        if not keep_state:
            subprocess.run(["rm", "-rf", self.state], check=False)


def _reader(stream, echo=None, threads=None):
    """A queue of the stream's lines (without line ends), then None at its end. The reading
    thread is appended to `threads` when given."""
    lines = queue.Queue()

    def pump():
        for line in stream:
            line = line.rstrip("\n")
            if echo:
                echo(line)
            lines.put(line)
        lines.put(None)

    thread = threading.Thread(target=pump, daemon=True)
    thread.start()
    if threads is not None:
        threads.append(thread)
    return lines


class Chat:
    """One mslm-chat process: commands go to its standard input, each line it prints is shown
    with the account's short name and kept for expect(). Standard error is merged in, or with
    separate_errors kept apart in `errors` (a queue of lines, None at the end). `password`
    replaces the account's own; `settings` are added to the environment after the server's."""

    def __init__(self, program, sign_in_name, server, printer, options=(), timeout=30.0,
                 label=None, separate_errors=False, cwd=None, password=None, settings=None):
        self.name = sign_in_name
        self.label = label or sign_in_name.split("@")[0]
        self.printer = printer
        self.timeout = timeout
        environment = dict(os.environ)
        environment.pop("MSLM_PASSWORD", None)
        if server is not None:
            environment.update(server.environment())
        environment.update(settings or {})
        environment["MSLM_PASSWORD"] = password or PASSWORDS[sign_in_name]
        self.process = subprocess.Popen(
            [program] + list(options) + [sign_in_name], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE if separate_errors else subprocess.STDOUT,
            env=environment, text=True, encoding="utf-8", errors="replace", bufsize=1, cwd=cwd)
        self.seen = []
        self.readers = []
        self.lines = _reader(self.process.stdout, self._show, self.readers)
        self.errors = (_reader(self.process.stderr, self._show_error, self.readers)
                       if separate_errors else None)

    def _show(self, line):
        self.printer.line("    %-6s| %s" % (self.label, line))

    def _show_error(self, line):
        self.printer.line("    %-6s! %s" % (self.label, line))

    def send(self, command):
        self.printer.line("    %-6s> %s" % (self.label, command))
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def expect(self, pattern, timeout=None):
        """Waits for an output line matching the regular expression; returns its match. Lines
        before it are passed over (and kept in `seen`). Fails after `timeout` seconds or at the
        end of the output."""
        return self._expect(self.lines, "output", pattern, timeout)

    def expect_error(self, pattern, timeout=None):
        """As expect(), for the separate standard error."""
        return self._expect(self.errors, "standard error", pattern, timeout)

    def next_line(self, timeout=None):
        """The next output line, or None at the end of the output; fails after `timeout`."""
        try:
            line = self.lines.get(timeout=timeout or self.timeout)
        except queue.Empty:
            raise Failure("%s: no output within %g s" % (self.label, timeout or self.timeout))
        if line is None:
            self.lines.put(None)
        else:
            self.seen.append(line)
        return line

    def _expect(self, lines, what, pattern, timeout):
        wanted = re.compile(pattern)
        limit = timeout or self.timeout
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("%s: no line matching %r on its %s within %g s"
                              % (self.label, pattern, what, limit))
            try:
                line = lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                lines.put(None)
                raise Failure("%s: the %s ended (exit status %s) before a line matching %r"
                              % (self.label, what, self.process.poll(), pattern))
            self.seen.append(line)
            found = wanted.search(line)
            if found:
                return found

    def end_input(self):
        self.printer.line("    %-6s> (end of input)" % self.label)
        self.process.stdin.close()

    def wait_exit(self, timeout=None):
        """Waits for the program to end and returns its exit status."""
        try:
            return self.process.wait(timeout=timeout or self.timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program did not exit within %g s" %
                          (self.label, timeout or self.timeout))

    def kill(self):
        """Ends the program if it still runs and closes the pipes."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        for reader in self.readers:
            reader.join(timeout=10)
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()


class JsonEvents:
    """For a test's reader of an mslm-chat --json process: `events` holds the events read and not
    yet passed, `test`, `chat` and `log` are the test case, the Chat and what it printed."""

    def read(self):
        """The next output line as an object (every line must be one), None at the end. Events are
        kept for event()."""
        line = self.chat.next_line()
        if line is None:
            return None
        value = json.loads(line)
        self.test.assertIsInstance(value, dict, line)
        if "event" in value:
            self.test.assertIsInstance(value["event"], str)
            self.events.append(value)
        return value

    def rest(self):
        """The objects still to come, up to the end of the output."""
        values = []
        while (value := self.read()) is not None:
            values.append(value)
        return values

    def event(self, topic, **keys):
        """The first event with this topic and these key values among those not passed yet,
        reading more as needed. Events before it are passed."""
        def matches(value):
            return value.get("event") == topic and all(value.get(k) == v for k, v in keys.items())

        while True:
            for index, value in enumerate(self.events):
                if matches(value):
                    del self.events[:index + 1]
                    return value
            self.events.clear()
            if self.read() is None:
                self.test.fail("%s ended before %s %s\n%s"
                               % (self.chat.label, topic, keys, self.log.getvalue()))
