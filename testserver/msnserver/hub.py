"""State shared by all servers: the dialect, accounts, issued tickets, signed-in sessions,
switchboards, invitation cookies and presence rules."""

import base64
import itertools
import re
import secrets
import time
import urllib.parse
import uuid
from dataclasses import dataclass

DIALECTS = ("strict", "revival")
TICKET_SECONDS = 30  # revival: how long a ticket may take to reach USR SSO S
_ESCAPE = re.compile(rb"%([0-9A-Fa-f]{2})")


@dataclass
class Ticket:
    account: str
    sites: frozenset
    secret: bytes
    policy: str       # the PolicyReference it was issued under (revival: that of messengerclear.live.com)
    issued: float     # time.monotonic()
    revoked: bool = False


def url_encode(value: str) -> str:
    return urllib.parse.quote(value, safe="")


def lenient_decode(token: str) -> str:
    """%XX decoded where it forms an escape, the rest kept; bytes that are not UTF-8 replaced."""
    raw = _ESCAPE.sub(lambda match: bytes([int(match.group(1), 16)]), token.encode("utf-8"))
    return raw.decode("utf-8", errors="replace")


class Hub:
    def __init__(self, address, ports, accounts, record, faults, offline_store, dialect="strict"):
        self.address = address
        self.ports = ports  # {"dispatch", "ns", "sb", "https"}
        self.accounts = accounts
        self.record = record
        self.faults = faults
        self.offline = offline_store
        self.dialect = dialect
        self.revival = dialect == "revival"
        # revival: one nonce for every sign-in, one lock-key challenge for every sender
        self.fixed_nonce = base64.b64encode(secrets.token_bytes(48)).decode("ascii")
        self.fixed_lock_challenge = str(10**9 + secrets.randbelow(9 * 10**9))
        self.tickets = {}        # ticket text -> Ticket
        self.sessions = {}       # e-mail -> signed-in notification connection
        self.switchboards = {}   # session id -> Switchboard
        self.cookies = {}        # cookie -> (account, Switchboard or None, kind)
        self.lock_challenges = {}  # account -> outstanding offline-message lock-key challenge
        self.connections = set()   # open notification and switchboard connections
        self._ids = itertools.count(1)

    def next_connection_id(self):
        return next(self._ids)

    def endpoint(self, service):
        return "%s:%d" % (self.address, self.ports[service])

    def text_token(self, value):
        """Free text (a friendly name) as a command-line token: %XX-encoded in the strict dialect;
        in the revival dialect only spaces are encoded and everything else goes as it is."""
        return value.replace(" ", "%20") if self.revival else url_encode(value)

    # -- tickets ---------------------------------------------------------------------------------
    def issue_tickets(self, account, sites):
        """Tickets for [(site, policy)]: [(ticket text, Ticket)] in that order. The strict dialect
        issues one ticket and proof key per site; the revival dialect one for all of them."""
        if self.revival:
            sites = [(frozenset(site for site, _ in sites), dict(sites).get("messengerclear.live.com") or "")]
        else:
            sites = [(frozenset([site]), site_policy or "") for site, site_policy in sites]
        issued = []
        for names, site_policy in sites:
            text = "t=%s&p=%s" % (secrets.token_hex(24), secrets.token_hex(16))
            self.tickets[text] = Ticket(account, names, secrets.token_bytes(24), site_policy, time.monotonic())
            issued.append((text, self.tickets[text]))
        return issued

    def ticket(self, text, sites):
        """The ticket `text` if it was issued for one of `sites` and still holds."""
        found = self.tickets.get(text)
        return found if found is not None and found.sites & set(sites) and not found.revoked else None

    def revoked(self, text):
        """Whether `text` is a ticket that stopped working when its account's session ended."""
        found = self.tickets.get(text)
        return found is not None and found.revoked

    def revoke_tickets(self, account, issued_before):
        """Revival: the tickets of `account` issued before its session began stop working."""
        for ticket in self.tickets.values():
            if ticket.account == account and ticket.issued <= issued_before:
                ticket.revoked = True

    # -- cookies and switchboards ----------------------------------------------------------------
    def new_cookie(self, account, switchboard, kind):
        if self.revival:
            cookie = secrets.token_hex(10)
        else:
            cookie = "%d.%d.%d" % (secrets.randbelow(10**9), secrets.randbelow(10**9), secrets.randbelow(10**4))
        self.cookies[cookie] = (account, switchboard, kind)
        return cookie

    def take_cookie(self, cookie, account, kind):
        entry = self.cookies.get(cookie)
        if entry is None or entry[0] != account or entry[2] != kind:
            return None
        del self.cookies[cookie]
        return entry

    def new_session_id(self):
        while True:
            sid = str(uuid.uuid4()) if self.revival else str(10**7 + secrets.randbelow(9 * 10**7))
            if sid not in self.switchboards:
                return sid

    # -- presence --------------------------------------------------------------------------------
    def online(self, email):
        """The signed-in session of `email` that set a status other than HDN, or None."""
        session = self.sessions.get(email)
        if session is None or session.status is None or session.status == "HDN":
            return None
        return session

    def allows(self, target, watcher):
        """Whether the account `target` lets `watcher` see it and reach it."""
        account = self.accounts[target]
        if watcher in account.block:
            return False
        if watcher in account.allow:
            return True
        session = self.sessions.get(target)
        return (session.blp if session is not None else "AL") == "AL"

    def visible(self, target, watcher_session):
        return (self.online(target) is not None and watcher_session.watches(target)
                and self.allows(target, watcher_session.account))

    def refresh(self, target, changed):
        """Tells watchers of `target` about its presence: NLN to those who can see it (all of them
        when `changed`, else only to those newly able to), FLN to those who no longer can."""
        session = self.sessions.get(target)
        for watcher in list(self.sessions.values()):
            if watcher.account == target or watcher.status is None:
                continue
            if self.visible(target, watcher):
                if changed or target not in watcher.seen:
                    watcher.tell_online(session, initial=None)
            elif target in watcher.seen:
                watcher.tell_offline(target)

    def watchers(self, target):
        return [w for w in self.sessions.values()
                if w.account != target and w.status is not None and target in w.seen]
