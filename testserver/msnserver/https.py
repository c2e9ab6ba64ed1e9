"""A small HTTP/1.1 server for the SOAP services, with explicit limits on what it reads."""

import asyncio
import re
import traceback
from dataclasses import dataclass

from . import faults as faultplan
from .record import text

_PASSWORD = re.compile(r"(<(?:[\w.-]+:)?Password\b(?:[^>]*[^/>])?>)(.*?)(</(?:[\w.-]+:)?Password>)", re.S)

MAX_HEAD = 16 * 1024
MAX_BODY = 1024 * 1024
IDLE_SECONDS = 60
_UNANSWERED = object()
REASONS = {200: "OK", 400: "Bad Request", 403: "Forbidden", 404: "Not Found", 405: "Method Not Allowed",
           411: "Length Required", 413: "Payload Too Large", 500: "Internal Server Error"}


@dataclass
class Request:
    method: str
    path: str
    headers: dict  # lower-case names
    body: bytes

    def header(self, name):
        return self.headers.get(name.lower(), "")


@dataclass
class Response:
    status: int
    body: bytes
    step: str = None      # fault step of the service that answered
    account: str = None   # whose request it was, when known


class BadRequest(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status


async def _read_request(reader, writer):
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except asyncio.IncompleteReadError:
        return None
    except asyncio.LimitOverrunError as error:
        raise BadRequest(400, "request head longer than %d bytes" % MAX_HEAD) from error
    try:
        lines = head[:-4].decode("ascii").split("\r\n")
    except UnicodeDecodeError as error:
        raise BadRequest(400, "non-ASCII request head") from error
    parts = lines[0].split(" ")
    if len(parts) != 3 or parts[2] not in ("HTTP/1.1", "HTTP/1.0"):
        raise BadRequest(400, "bad request line %r" % lines[0])
    headers = {}
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon or not name or name != name.strip():
            raise BadRequest(400, "bad header line %r" % line)
        headers[name.lower()] = value.strip()
    if parts[0] != "POST":
        return Request(parts[0], parts[1], headers, b"")
    if "transfer-encoding" in headers:
        raise BadRequest(411, "chunked bodies are not accepted; send Content-Length")
    if headers.get("expect", "").lower() == "100-continue":
        writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
    length = headers.get("content-length", "")
    if not length.isdigit():
        raise BadRequest(411, "missing or bad Content-Length")
    if int(length) > MAX_BODY:
        raise BadRequest(413, "body of %s bytes exceeds %d" % (length, MAX_BODY))
    body = await reader.readexactly(int(length))
    return Request(parts[0], parts[1], headers, body)


def _encode(status, body, content_type="text/xml; charset=utf-8", length=None):
    head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %s\r\nCache-Control: private\r\n\r\n" % (
        status, REASONS.get(status, "Error"), content_type, len(body) if length is None else length)
    return head.encode("ascii") + body


class HttpsServer:
    def __init__(self, hub, routes):
        self.hub = hub
        self.routes = routes  # path -> function(hub, request) -> Response

    def record(self, connection, kind, **fields):
        self.hub.record.write(kind, server="https", connection=connection, **fields)

    async def serve(self, reader, writer):
        connection = self.hub.next_connection_id()
        try:
            while True:
                try:
                    request = await asyncio.wait_for(_read_request(reader, writer), IDLE_SECONDS)
                except BadRequest as error:
                    self.record(connection, "violation", reason=str(error))
                    writer.write(_encode(error.status, str(error).encode(), "text/plain"))
                    await writer.drain()
                    break
                if request is None:
                    break
                self.record(connection, "request", method=request.method, path=request.path,
                            soap_action=request.header("SOAPAction"), body=_redacted(request.body))
                data, keep_open = await self._answer(connection, request)
                if data is _UNANSWERED:
                    while await reader.read(4096):
                        pass  # held open, never answered, until the client gives up
                    break
                if data is None:
                    break
                writer.write(data)
                await writer.drain()
                if not keep_open or request.header("Connection").lower() == "close":
                    break
        except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def _answer(self, connection, request):
        """(bytes to send or None to close at once, whether to keep the connection open)."""
        handler = self.routes.get(request.path)
        if handler is None:
            return _encode(404, b"no such service", "text/plain"), True
        if request.method != "POST":
            return _encode(405, b"POST only", "text/plain"), True
        try:
            response = await handler(self.hub, request)
        except Exception as error:  # a fault of this server: answer 500 and say so
            self.record(connection, "server-error", reason=repr(error))
            traceback.print_exc()
            return _encode(500, b"internal error", "text/plain"), False
        self.record(connection, "response", path=request.path, status=response.status, account=response.account)
        data = _encode(response.status, response.body)
        fault = self.hub.faults.take(response.step, response.account) if response.step else None
        if fault is None:
            return data, True
        if fault.action == "slow":
            await asyncio.sleep(fault.delay)
            return data, True
        if fault.action == "drop":
            return _UNANSWERED, True
        if fault.action == "close":
            return None, False
        if fault.action == "garbage":
            return faultplan.GARBAGE, False
        if fault.action == "oversize":
            return _encode(200, b"<?xml version=\"1.0\"?><x>" + b" " * fault.size + b"</x>"), True
        if fault.action == "badlength":
            declared = fault.arg if fault.arg is not None else str(len(response.body) + 4096)
            return _encode(response.status, response.body, length=declared), False
        return _encode(200, faultplan.BROKEN_XML), True


def _redacted(body):
    """The request body for the record, with the content of password elements removed."""
    return _PASSWORD.sub(r"\1(redacted)\3", text(body))
