"""The switchboard server: conversations between signed-in accounts."""

from .accounts import valid_email
from .lines import LineConnection, Violation
from .record import text

MAX_MESSAGE = 1664
ACK_MODES = {"U", "N", "A", "D"}


class Switchboard:
    def __init__(self, sid):
        self.sid = sid
        self.members = {}  # e-mail -> SwitchboardConnection, in joining order


class SwitchboardConnection(LineConnection):
    server = "sb"
    payload_commands = {"MSG": (3, MAX_MESSAGE)}

    def __init__(self, hub, reader, writer):
        super().__init__(hub, reader, writer)
        self.board = None

    def error(self, code, trid):
        self.send("sb.error", "%d %d" % (code, trid))

    def deny(self, trid, reason):
        self.record("auth-failed", reason=reason)
        self.error(911, trid)
        self.close_after_sending()

    def member_tokens(self, email, capabilities_of=None):
        """Address, name and capabilities of a member; `capabilities_of` names another account
        whose capabilities go out instead (what the revival server puts in JOI)."""
        session = self.hub.sessions.get(capabilities_of or email)
        client_id = session.client_id if session is not None else "0"
        return [email, self.hub.text_token(self.hub.accounts[email].name), client_id]

    def _sign_in(self, tokens, count):
        if self.board is not None:
            raise Violation("%s after joining" % tokens[0])
        trid = self.trid(tokens)
        if len(tokens) != count:
            raise Violation("%s has %d arguments, expected %d" % (tokens[0], len(tokens) - 1, count - 1))
        email = tokens[2].lower()
        self.account = email
        if self.hub.sessions.get(email) is None:
            self.deny(trid, "%s is not signed in" % email)
            return None, None
        return trid, email

    async def on_usr(self, tokens, _payload):
        trid, email = self._sign_in(tokens, 4)
        if trid is None:
            return
        if self.hub.take_cookie(tokens[3], email, "usr") is None:
            self.deny(trid, "unknown or used cookie")
            return
        self.board = Switchboard(self.hub.new_session_id())
        self.hub.switchboards[self.board.sid] = self.board
        self.board.members[email] = self
        self.record("joined", session=self.board.sid)
        self.send("sb.usr", "USR %d OK %s %s" % (trid, email, self.hub.text_token(self.hub.accounts[email].name)))

    async def on_ans(self, tokens, _payload):
        trid, email = self._sign_in(tokens, 5)
        if trid is None:
            return
        entry = self.hub.take_cookie(tokens[3], email, "ans")
        if entry is None or entry[1].sid != tokens[4]:
            self.deny(trid, "cookie and session id do not match an invitation")
            return
        board = entry[1]
        if not board.members or self.hub.switchboards.get(board.sid) is not board:
            self.deny(trid, "the conversation has ended")
            return
        others = list(board.members)
        if self.hub.revival:  # a JOI about oneself comes first
            self.send("sb.joi", " ".join(["JOI"] + self.member_tokens(email)))
        for index, other in enumerate(others, 1):
            self.send("sb.iro", " ".join(["IRO", str(trid), str(index), str(len(others))] + self.member_tokens(other)))
        self.send("sb.ans", "ANS %d OK" % trid)
        for address, other in board.members.items():
            joined = self.member_tokens(email, capabilities_of=address if self.hub.revival else None)
            other.send("sb.joi", " ".join(["JOI"] + joined))
        board.members[email] = self
        self.board = board
        self.record("joined", session=board.sid)

    def require_board(self, tokens):
        if self.board is None:
            raise Violation("%s before USR or ANS" % tokens[0])

    async def on_cal(self, tokens, _payload):
        self.require_board(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3:
            raise Violation("expected CAL trid e-mail")
        callee = tokens[2].lower()
        if not valid_email(callee):
            self.error(208, trid)
            return
        if callee in self.board.members:
            self.error(215, trid)
            return
        if self.hub.revival and callee not in self.hub.accounts:
            self.error(205, trid)
            return
        session = self.hub.online(callee)
        if session is None or not self.hub.allows(callee, self.account):
            self.error(217, trid)
            return
        cookie = self.hub.new_cookie(callee, self.board, "ans")
        self.send("sb.cal", "CAL %d RINGING %s" % (trid, self.board.sid))
        session.ring(self.board, self.account, cookie)

    async def on_msg(self, tokens, payload):
        self.require_board(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 4 or tokens[2] not in ACK_MODES:
            raise Violation("expected MSG trid U|N|A|D length")
        mode = tokens[2]
        head, separator, body = payload.partition(b"\r\n\r\n")
        headers = {}
        for line in head.split(b"\r\n") if separator else []:
            name, colon, value = line.decode("utf-8", errors="replace").partition(":")
            if not colon or not name or name != name.strip():
                raise Violation("malformed message header %r" % line)
            headers[name.lower()] = value.strip()
        if headers.get("mime-version") != "1.0" or "content-type" not in headers:
            raise Violation("message without MIME-Version 1.0 and Content-Type headers")
        content_type = headers["content-type"].split(";", 1)[0].strip().lower()
        if mode == "D" and content_type != "application/x-msnmsgrp2p" and not self.hub.revival:
            self.error(282, trid)
            return
        recipients = [other for email, other in self.board.members.items() if email != self.account]
        self.record("message", session=self.board.sid, sender=self.account, mode=mode,
                    content_type=content_type, recipients=[r.account for r in recipients], body=text(body))
        if not recipients and not self.hub.revival:  # the revival server never says NAK
            if mode in ("A", "N"):
                self.send("sb.nak", "NAK %d" % trid)
            return
        name = self.hub.text_token(self.hub.accounts[self.account].name)
        for other in recipients:
            other.send("sb.msg", "MSG %s %s" % (self.account, name), payload)
        if mode == "A" or (mode == "D" and self.hub.revival):
            self.send("sb.ack", "ACK %d" % trid)

    async def on_out(self, tokens, _payload):
        if len(tokens) != 1:
            raise Violation("OUT takes no arguments")
        self.close_after_sending()

    async def finish(self):
        board, self.board = self.board, None
        if board is None or board.members.get(self.account) is not self:
            return
        del board.members[self.account]
        self.record("left", session=board.sid)
        for other in board.members.values():
            other.send("sb.bye", "BYE %s" % self.account)
        if not board.members:
            self.hub.switchboards.pop(board.sid, None)

    handlers = {"USR": on_usr, "ANS": on_ans, "CAL": on_cal, "MSG": on_msg, "OUT": on_out}
