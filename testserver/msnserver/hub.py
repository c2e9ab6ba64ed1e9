"""State shared by all servers: accounts, issued tickets, signed-in sessions, switchboards,
invitation cookies and presence rules."""

import itertools
import secrets
import urllib.parse
from dataclasses import dataclass


@dataclass
class Ticket:
    account: str
    site: str
    secret: bytes
    policy: str


def url_encode(value: str) -> str:
    return urllib.parse.quote(value, safe="")


class Hub:
    def __init__(self, address, ports, accounts, record, faults, offline_store):
        self.address = address
        self.ports = ports  # {"dispatch", "ns", "sb", "https"}
        self.accounts = accounts
        self.record = record
        self.faults = faults
        self.offline = offline_store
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

    # -- tickets ---------------------------------------------------------------------------------
    def issue_ticket(self, account, site, policy):
        """Returns (ticket text, Ticket)."""
        text = "t=%s&p=%s" % (secrets.token_hex(24), secrets.token_hex(16))
        self.tickets[text] = Ticket(account, site, secrets.token_bytes(24), policy)
        return text, self.tickets[text]

    def ticket(self, text, sites):
        """The ticket `text` if it was issued for one of `sites`."""
        found = self.tickets.get(text)
        return found if found is not None and found.site in sites else None

    # -- cookies and switchboards ----------------------------------------------------------------
    def new_cookie(self, account, switchboard, kind):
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
            sid = str(10**7 + secrets.randbelow(9 * 10**7))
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
