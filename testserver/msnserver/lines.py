"""Command framing shared by the notification and switchboard servers: reading client lines and
payloads with explicit limits, and an ordered outgoing queue where faults are applied."""

import asyncio
import re
import traceback

from . import faults as faultplan
from .record import text

MAX_LINE = 4096
_DIGITS = re.compile(r"^(0|[1-9][0-9]{0,9})$")
_COMMAND = re.compile(r"^[A-Z]{3}$")
_CLOSE = object()


class Violation(Exception):
    """The client broke the protocol; the connection is closed and the reason recorded."""


def number(token, limit=0xFFFFFFFF):
    """A decimal token without sign or leading zeros, or None."""
    if not _DIGITS.match(token):
        return None
    value = int(token)
    return value if value <= limit else None


class LineConnection:
    """One client connection. Subclasses set `server` (record name), `payload_commands`
    ({command: (index of the length token, maximum length)}) and `handlers`."""

    server = "?"
    payload_commands = {}

    def __init__(self, hub, reader, writer):
        self.hub = hub
        self.reader = reader
        self.writer = writer
        self.id = hub.next_connection_id()
        self.account = None
        self.last_trid = 0
        self.closed = False
        self.replaced = False  # revival: signed in elsewhere, still open, no longer answered
        self._queue = asyncio.Queue()
        self._writer_task = asyncio.ensure_future(self._write_loop())
        hub.connections.add(self)

    # -- records ---------------------------------------------------------------------------------
    def record(self, kind, **fields):
        self.hub.record.write(kind, server=self.server, connection=self.id, account=self.account, **fields)

    # -- reading ---------------------------------------------------------------------------------
    async def read_command(self):
        """(tokens, payload or None), or None at the end of the stream."""
        try:
            raw = await self.reader.readuntil(b"\r\n")
        except asyncio.LimitOverrunError as error:
            raise Violation("line longer than %d bytes" % MAX_LINE) from error
        except asyncio.IncompleteReadError as error:
            if error.partial:
                self.record("violation", reason="connection closed within a line", line=text(error.partial))
            return None
        body = raw[:-2]
        if len(body) > MAX_LINE:
            raise Violation("line longer than %d bytes" % MAX_LINE)
        try:
            line = body.decode("ascii")
        except UnicodeDecodeError as error:
            raise Violation("non-ASCII bytes in command line %r" % text(body)) from error
        if not line.isprintable():
            raise Violation("control characters in command line %r" % line)
        tokens = line.split(" ")
        if "" in tokens:
            raise Violation("empty token (leading, trailing or double space) in %r" % line)
        if not _COMMAND.match(tokens[0]):
            raise Violation("malformed command %r" % tokens[0])
        payload = None
        if tokens[0] in self.payload_commands:
            index, limit = self.payload_commands[tokens[0]]
            if len(tokens) <= index:
                raise Violation("%s without payload length: %r" % (tokens[0], line))
            length = number(tokens[index])
            if length is None:
                raise Violation("bad payload length %r in %r" % (tokens[index], line))
            if length > limit:
                raise Violation("%s payload of %d bytes exceeds %d" % (tokens[0], length, limit))
            try:
                payload = await self.reader.readexactly(length)
            except asyncio.IncompleteReadError as error:
                self.record("violation", reason="connection closed within a payload", line=line,
                            payload=text(error.partial))
                return None
        if payload is None:
            self.record("recv", line=line)
        else:
            self.record("recv", line=line, payload=text(payload))
        return tokens, payload

    def trid(self, tokens, index=1):
        """The TrID at `index`: a positive number above the previous one on this connection."""
        value = number(tokens[index]) if len(tokens) > index else None
        if not value:
            raise Violation("%s: missing or malformed TrID" % tokens[0])
        if value <= self.last_trid:
            raise Violation("%s: TrID %d does not increase (previous %d)" % (tokens[0], value, self.last_trid))
        self.last_trid = value
        return value

    async def serve(self):
        try:
            while not self.closed:
                command = await self.read_command()
                if command is None:
                    break
                tokens, payload = command
                handler = self.handlers.get(tokens[0])
                if self.replaced and tokens[0] != "OUT":
                    self.record("ignored", reason="%s after the account signed in elsewhere" % tokens[0])
                    continue
                if handler is None:
                    if self.hub.revival:  # the revival server does not answer unknown commands
                        self.record("ignored", reason="unknown command %s" % tokens[0])
                        continue
                    raise Violation("unexpected command %s here" % tokens[0])
                await handler(self, tokens, payload)
        except Violation as error:
            self.record("violation", reason=str(error))
        except (ConnectionError, OSError):
            pass
        except Exception as error:  # a fault of this server: keep serving the others, and say so
            self.record("server-error", reason=repr(error))
            traceback.print_exc()
        finally:
            self.closed = True
            await self.finish()
            self._queue.put_nowait(_CLOSE)
            await self._writer_task
            self.hub.connections.discard(self)

    async def finish(self):
        """Called once when the connection ends."""

    # -- writing ---------------------------------------------------------------------------------
    def send(self, step, line, payload=None):
        """Queues `line` (and a payload, whose length the line ends with) for the client."""
        if not self.closed:
            self._queue.put_nowait((step, line, payload))

    def close_after_sending(self):
        self.closed = True
        self._queue.put_nowait(_CLOSE)

    def _encode(self, step, line, payload):
        if payload is None:
            return line.encode("utf-8") + b"\r\n"
        return ("%s %d\r\n" % (line, len(payload))).encode("utf-8") + payload

    def _faulted(self, fault, step, line, payload):
        """Bytes to send instead under `fault`, or None to close the connection."""
        if fault.action == "close":
            return None
        if fault.action == "garbage":
            return faultplan.GARBAGE
        if fault.action == "oversize":
            if payload is None:
                return b"X" * fault.size + b"\r\n"
            padded = payload + b" " * max(0, fault.size - len(payload))
            return self._encode(step, line, padded)
        if fault.action == "badlength":
            if payload is None:
                return faultplan.GARBAGE
            declared = fault.arg if fault.arg is not None else faultplan.DEFAULT_BAD_LENGTH
            return ("%s %s\r\n" % (line, declared)).encode("utf-8") + payload
        if fault.action == "badxml":
            return self._encode(step, line, faultplan.BROKEN_XML)
        return self._encode(step, line, payload)

    async def _write_loop(self):
        try:
            while True:
                item = await self._queue.get()
                if item is _CLOSE:
                    break
                step, line, payload = item
                data = self._encode(step, line, payload)
                fault = self.hub.faults.take(step, self.account)
                if fault is not None:
                    if fault.action == "drop":
                        continue
                    if fault.action == "slow":
                        await asyncio.sleep(fault.delay)
                    else:
                        data = self._faulted(fault, step, line, payload)
                        if data is None:
                            break
                self.writer.write(data)
                await self.writer.drain()
                if payload is None:
                    self.record("sent", line=line)
                else:
                    self.record("sent", line=line, payload=text(payload))
        except (ConnectionError, OSError):
            pass
        finally:
            self.closed = True
            self.writer.close()
