"""The dispatch server and the notification server. In the revival dialect there is no dispatch
step: the dispatch port serves the notification server itself."""

import asyncio
import base64
import re
import secrets
import time
import urllib.parse

from . import challenge, mails, mbi, ml, xmltext
from .accounts import valid_email
from .hub import TICKET_SECONDS, lenient_decode, url_encode
from .lines import LineConnection, Violation, number

STATUSES = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"}
MAX_FRIENDLY_NAME = 387
QRY_TIMEOUT = 60
_LOCALE = re.compile(r"^0x[0-9a-fA-F]{4}$")
_ENCODED = re.compile(r"^([^%]|%[0-9a-fA-F]{2})*$")
PSM_ELEMENTS = {"PSM", "CurrentMedia", "MachineGuid"}
NO_MSNOBJ = "%3Cmsnobj%2F%3E"  # revival: the msnobj field without a display picture
EMPTY_PERSONAL = b"<Data><PSM></PSM><CurrentMedia></CurrentMedia></Data>"


def url_decode(token):
    """Decodes %XX escapes; None when malformed or not UTF-8."""
    if not _ENCODED.match(token):
        return None
    try:
        return urllib.parse.unquote(token, errors="strict")
    except UnicodeDecodeError:
        return None


class _Negotiating(LineConnection):
    """VER, CVR and USR SSO I, common to the dispatch and notification servers."""

    def __init__(self, hub, reader, writer):
        super().__init__(hub, reader, writer)
        self.stage = "start"
        self.cvr_email = None

    def expect(self, tokens, stage):
        if self.stage != stage:
            raise Violation("%s not expected now (stage %s)" % (tokens[0], self.stage))

    async def on_ver(self, tokens, _payload):
        self.expect(tokens, "start")
        trid = self.trid(tokens)
        if len(tokens) < 4 or tokens[-1] != "CVR0":
            raise Violation("VER must list protocol versions and end with CVR0")
        if "MSNP15" not in tokens[2:-1]:
            self.send(self.server + ".ver", "VER %d 0" % trid)
            self.close_after_sending()
            return
        self.stage = "ver"
        self.send(self.server + ".ver", "VER %d MSNP15%s" % (trid, "" if self.hub.revival else " CVR0"))

    async def on_cvr(self, tokens, _payload):
        self.expect(tokens, "ver")
        trid = self.trid(tokens)
        if len(tokens) != 10 or not _LOCALE.match(tokens[2]) or not valid_email(tokens[9].lower()):
            raise Violation("CVR needs: CVR trid locale os version arch client version brand e-mail")
        self.cvr_email = tokens[9].lower()
        self.stage = "cvr"
        if self.hub.revival:
            site = "https://%s" % self.hub.address
            self.send(self.server + ".cvr", "CVR %d 8.1.0178 8.1.0178 8.1.0178 %s %s" % (trid, site, site))
        else:
            self.send(self.server + ".cvr", "CVR %d 8.1.0178 8.1.0178 8.1.0178 "
                      "http://download.example.com/msnmsgr http://messenger.example.com" % trid)

    def usr_initial(self, tokens):
        """Checks `USR trid SSO I email`; returns (trid, email)."""
        self.expect(tokens, "cvr")
        trid = self.trid(tokens)
        if len(tokens) != 5 or tokens[2:4] != ["SSO", "I"]:
            raise Violation("expected USR trid SSO I e-mail")
        email = tokens[4].lower()
        if not valid_email(email):
            raise Violation("USR with an invalid address %r" % tokens[4])
        if email != self.cvr_email:
            raise Violation("USR address %s differs from the CVR address %s" % (email, self.cvr_email))
        return trid, email


class DispatchConnection(_Negotiating):
    server = "dispatch"

    async def on_usr(self, tokens, payload):
        trid, _email = self.usr_initial(tokens)
        self.stage = "redirected"
        self.send("dispatch.xfr", "XFR %d NS %s U D" % (trid, self.hub.endpoint("ns")))

    handlers = {"VER": _Negotiating.on_ver, "CVR": _Negotiating.on_cvr, "USR": on_usr}


class NotificationConnection(_Negotiating):
    server = "ns"
    payload_commands = {"ADL": (2, 7500), "RML": (2, 7500), "FQY": (2, 7500), "UUX": (2, 4096),
                        "QRY": (3, 32)}

    def __init__(self, hub, reader, writer):
        super().__init__(hub, reader, writer)
        self.nonce = None
        self.status = None
        self.client_id = "0"
        self.msnobj = None
        self.personal = None      # last UUX payload
        self.blp = "AL"
        self.watch = set()        # forward-list contacts uploaded with ADL
        self.seen = set()         # contacts this client was told are online
        self.challenge = None     # outstanding CHL text
        self.product_id = None
        self.signin_time = None
        self._qry_timer = None

    def watches(self, email):
        return email in self.watch

    def error(self, code, trid):
        self.send("ns.error", "%d %d" % (code, trid))

    def require_online(self, tokens):
        if self.stage != "online":
            raise Violation("%s before sign-in completed" % tokens[0])

    # -- sign-in ---------------------------------------------------------------------------------
    async def on_usr(self, tokens, _payload):
        if self.stage == "cvr":
            trid, email = self.usr_initial(tokens)
            self.account = email
            self.nonce = self.hub.fixed_nonce if self.hub.revival \
                else base64.b64encode(secrets.token_bytes(48)).decode("ascii")
            self.stage = "sso"
            self.send("ns.usr-sso", "USR %d SSO S MBI_KEY_OLD %s" % (trid, self.nonce))
            return
        self.expect(tokens, "sso")
        trid = self.trid(tokens)
        if len(tokens) != 6 or tokens[2:4] != ["SSO", "S"]:
            raise Violation("expected USR trid SSO S ticket answer")
        ticket = self.hub.ticket(tokens[4], {"messengerclear.live.com"})
        reason = None
        if ticket is None or ticket.account != self.account or self.account not in self.hub.accounts:
            reason = "ticket was not issued to %s for messengerclear.live.com" % self.account
        elif ticket.policy != "MBI_KEY_OLD":
            reason = "ticket was issued for policy %r" % ticket.policy
        elif self.hub.revival and time.monotonic() - ticket.issued > TICKET_SECONDS:
            reason = "ticket is older than %d s" % TICKET_SECONDS
        else:
            try:
                await asyncio.to_thread(mbi.verify, ticket.secret, self.nonce, tokens[5])
            except mbi.BadAnswer as error:
                reason = "MBI_KEY_OLD answer: %s" % error
        if reason is not None:
            self.record("auth-failed", reason=reason)
            self.error(911, trid)
            self.close_after_sending()
            return
        await self.signed_in(trid, tokens[4])

    async def signed_in(self, trid, ticket_text):
        account = self.hub.accounts[self.account]
        previous = self.hub.sessions.get(self.account)
        if previous is not None:
            previous.send("ns.out", "OUT OTH")
            if self.hub.revival:
                await previous.replaced_elsewhere()  # told, but its connection stays open
            else:
                previous.close_after_sending()
                await previous.finish()
        self.hub.sessions[self.account] = self
        self.stage = "online"
        self.signin_time = time.monotonic()
        self.record("signin")
        peer = self.writer.get_extra_info("peername") or ("127.0.0.1", 0)
        self.send("ns.usr-ok", "USR %d OK %s %d 0" % (trid, self.account, 1 if account.verified else 0))
        self.send("ns.sbs", "SBS 0 null")
        if self.hub.revival:
            self.send("ns.prp-push", "PRP MFN %s" % self.hub.text_token(account.name))
        member_id = int.from_bytes(self.account.encode()[:6].ljust(6, b"\0"), "big")
        t_part = ticket_text.split("&", 1)[0][2:]
        self.send("ns.profile", "MSG Hotmail Hotmail",
                  mails.profile(self.account, t_part, peer[0], peer[1], member_id,
                                empty_values_bare=self.hub.revival).encode("utf-8"))
        stored = self.hub.offline.for_recipient(self.account)
        self.send("ns.mail-data", "MSG Hotmail Hotmail",
                  mails.initial_mail_data(stored, may_be_too_large=not self.hub.revival).encode("utf-8"))
        if not self.hub.revival:
            self.send("ns.gcf", "GCF 0", mails.POLICY.encode("utf-8"))

    async def replaced_elsewhere(self):
        """Revival: the account signed in again elsewhere; this connection stays open and its
        commands go unanswered, but it is no longer the account's session."""
        self.replaced = True
        await self.finish()

    # -- lists -----------------------------------------------------------------------------------
    async def on_blp(self, tokens, _payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3 or tokens[2] not in ("AL", "BL"):
            self.error(201, trid)
            return
        self.blp = tokens[2]
        self.send("ns.blp", "BLP %d %s" % (trid, self.blp))
        self.hub.refresh(self.account, changed=False)

    def _parse_ml(self, trid, payload, with_lists=True):
        try:
            return ml.parse(payload, with_lists)
        except ml.MlError as error:
            self.record("rejected", reason=str(error), code=error.code)
            self.error(error.code, trid)
            return None

    async def on_adl(self, tokens, payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3:
            raise Violation("expected ADL trid length")
        parsed = self._parse_ml(trid, payload)
        if parsed is None:
            return
        account = self.hub.accounts[self.account]
        unknown = [e.email for e in parsed[1] if e.network == "1" and e.email not in self.hub.accounts]
        if self.hub.revival and unknown:
            # the contacts that have accounts are taken; the command gets no reply at all
            self.record("ignored", reason="ADL names addresses without an account: %s" % ", ".join(unknown))
            parsed = (parsed[0], [e for e in parsed[1] if e.email not in unknown])
        for entry in parsed[1]:
            if (entry.lists & ml.AL and entry.email in account.block) or \
                    (entry.lists & ml.BL and entry.email in account.allow):
                self.record("rejected", reason="%s is on the opposite list" % entry.email, code=219)
                self.error(219, trid)
                return
        added = []
        for entry in parsed[1]:
            if entry.network != "1":
                continue
            if entry.lists & ml.FL:
                self.watch.add(entry.email)
                if entry.email not in account.forward:
                    account.forward.add(entry.email)
                    added.append(entry.email)
            if entry.lists & ml.AL:
                account.allow.add(entry.email)
            if entry.lists & ml.BL:
                account.block.add(entry.email)
        if not (self.hub.revival and unknown):
            self.send("ns.adl", "ADL %d OK" % trid)
        for email in added:
            self.tell_added(email)
        self.update_seen()
        self.hub.refresh(self.account, changed=False)

    def tell_added(self, email):
        """`email` gains us on its reverse list; tell it when signed in."""
        target = self.hub.accounts.get(email)
        if target is None:
            return
        target.reverse.add(self.account)
        session = self.hub.sessions.get(email)
        if session is not None:
            name = self.hub.accounts[self.account].name
            xml = ml.build([(self.account, {"t": "1", "l": "8", "f": url_encode(name)})])
            session.send("ns.adl-push", "ADL 0", xml.encode("utf-8"))

    async def on_rml(self, tokens, payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3:
            raise Violation("expected RML trid length")
        parsed = self._parse_ml(trid, payload)
        if parsed is None:
            return
        account = self.hub.accounts[self.account]
        for entry in parsed[1]:
            if entry.lists & ml.FL:
                self.watch.discard(entry.email)
                self.seen.discard(entry.email)
                account.forward.discard(entry.email)
            if entry.lists & ml.AL:
                account.allow.discard(entry.email)
            if entry.lists & ml.BL:
                account.block.discard(entry.email)
        self.send("ns.rml", "RML %d OK" % trid)
        self.hub.refresh(self.account, changed=False)

    async def on_fqy(self, tokens, payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3:
            raise Violation("expected FQY trid length")
        parsed = self._parse_ml(trid, payload, with_lists=False)
        if parsed is None:
            return
        known = [(e.email, {"t": "1"}) for e in parsed[1] if e.email in self.hub.accounts]
        self.send("ns.fqy", "FQY %d" % trid, ml.build(known).encode("utf-8"))

    # -- own name, status and personal message ---------------------------------------------------
    async def on_prp(self, tokens, _payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 4 or tokens[2] != "MFN":
            self.error(201, trid)
            return
        name = lenient_decode(tokens[3]) if self.hub.revival else url_decode(tokens[3])
        if len(tokens[3]) > MAX_FRIENDLY_NAME or not name or not name.isprintable():
            self.record("rejected", reason="bad friendly name %r" % tokens[3], code=209)
            self.error(209, trid)
            return
        account = self.hub.accounts[self.account]
        if not account.verified:
            self.error(715, trid)
            return
        if name != account.name:
            self.record("renamed", name=name, previous=account.name)
        account.name = name
        self.send("ns.prp", "PRP %d MFN %s" % (trid, self.hub.text_token(name) if self.hub.revival else tokens[3]))
        if self.status is not None:
            self.hub.refresh(self.account, changed=True)

    async def on_chg(self, tokens, _payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) not in (4, 5) or tokens[2] not in STATUSES or number(tokens[3]) is None \
                or (len(tokens) == 5 and url_decode(tokens[4]) is None):
            self.error(201, trid)
            return
        first = self.status is None
        self.status, self.client_id = tokens[2], tokens[3]
        self.msnobj = tokens[4] if len(tokens) == 5 else None
        self.send("ns.chg", " ".join(["CHG", str(trid)] + tokens[2:]))
        if first:
            self.update_seen(trid)
            if not self.hub.revival:  # the revival server never challenges
                self.send_challenge()
        self.hub.refresh(self.account, changed=True)

    def presence_tokens(self):
        name = self.hub.text_token(self.hub.accounts[self.account].name)
        tokens = [self.status, self.account, "1", name, self.client_id]
        if self.hub.revival:
            return tokens + [self.msnobj or NO_MSNOBJ]
        return tokens + ([self.msnobj] if self.msnobj else [])

    def tell_online(self, session, initial):
        """ILN (with the TrID of our first CHG) or NLN about `session`, then its UBX: in the strict
        dialect the first time only and when there is a personal message, in the revival dialect
        every time."""
        if initial is not None:
            self.send("ns.iln", " ".join(["ILN", str(initial)] + session.presence_tokens()))
        else:
            self.send("ns.nln", " ".join(["NLN"] + session.presence_tokens()))
        if self.hub.revival:
            self.send("ns.ubx", "UBX %s 1" % session.account, session.personal or EMPTY_PERSONAL)
        elif session.account not in self.seen and session.personal is not None:
            self.send("ns.ubx", "UBX %s 1" % session.account, session.personal)
        self.seen.add(session.account)

    def tell_offline(self, email):
        self.seen.discard(email)
        self.send("ns.fln", "FLN %s 1" % email)

    def update_seen(self, initial=None):
        """Presence of watched contacts this client has not been told about yet."""
        if self.status is None:
            return
        for email in sorted(self.watch - self.seen):
            if self.hub.visible(email, self):
                self.tell_online(self.hub.sessions[email], initial)

    async def on_uux(self, tokens, payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3:
            raise Violation("expected UUX trid length")
        if payload:
            try:
                root = xmltext.parse(payload)
                names = [child.tag for child in root]
                if root.tag != "Data" or not set(names) <= PSM_ELEMENTS or len(names) != len(set(names)) \
                        or any(len(child) for child in root):
                    raise xmltext.XmlError("expected <Data> with PSM, CurrentMedia, MachineGuid")
            except xmltext.XmlError as error:
                self.record("rejected", reason="UUX: %s" % error, code=240)
                self.error(240, trid)
                return
        self.personal = payload
        self.send("ns.uux", "UUX %d 0" % trid)
        if self.hub.revival:
            self.hub.refresh(self.account, changed=True)  # NLN and UBX again
            return
        for watcher in self.hub.watchers(self.account):
            watcher.send("ns.ubx", "UBX %s 1" % self.account, payload)

    # -- challenges and keep-alive ---------------------------------------------------------------
    def send_challenge(self):
        self.challenge = "".join(secrets.choice("0123456789") for _ in range(20))
        self.send("ns.chl", "CHL 0 %s" % self.challenge)
        self._qry_timer = asyncio.get_running_loop().call_later(QRY_TIMEOUT, self._qry_timeout)

    def _qry_timeout(self):
        if self.challenge is not None and not self.closed:
            self.record("violation", reason="no QRY within %d s" % QRY_TIMEOUT)
            self.close_after_sending()

    async def on_qry(self, tokens, payload):
        trid = self.trid(tokens)
        if len(tokens) != 4 or self.challenge is None:
            raise Violation("QRY without an outstanding CHL or malformed")
        expected = challenge.answer_for(self.challenge, tokens[2])
        if expected is None or payload != expected.encode("ascii"):
            reason = "unknown product id %r" % tokens[2] if expected is None else "wrong answer"
            self.record("violation", reason="QRY: " + reason)
            self.error(540, trid)
            self.close_after_sending()
            return
        self.challenge = None
        self.product_id = tokens[2]
        if self._qry_timer is not None:
            self._qry_timer.cancel()
        self.send("ns.qry", "QRY %d" % trid)

    async def on_png(self, tokens, _payload):
        if len(tokens) != 1 or self.stage == "start":
            raise Violation("PNG takes no arguments and follows VER")
        self.send("ns.qng", "QNG %d" % (60 if self.hub.revival else 50))

    # -- switchboards ----------------------------------------------------------------------------
    async def on_xfr(self, tokens, _payload):
        self.require_online(tokens)
        trid = self.trid(tokens)
        if len(tokens) != 3 or tokens[2] != "SB":
            self.error(201, trid)
            return
        if self.status is None or self.status == "HDN":
            self.error(913, trid)
            return
        cookie = self.hub.new_cookie(self.account, None, "usr")
        self.send("ns.xfr", "XFR %d SB %s CKI %s U messenger.msn.com %d"
                  % (trid, self.hub.endpoint("sb"), cookie, 1 if self.hub.revival else 0))

    def ring(self, switchboard, inviter, cookie):
        name = self.hub.text_token(self.hub.accounts[inviter].name)
        self.send("ns.rng", "RNG %s %s CKI %s %s %s U messenger.hotmail.com 1"
                  % (switchboard.sid, self.hub.endpoint("sb"), cookie, inviter, name))

    async def on_out(self, tokens, _payload):
        if len(tokens) != 1:
            raise Violation("OUT takes no arguments")
        self.close_after_sending()

    async def finish(self):
        if self._qry_timer is not None:
            self._qry_timer.cancel()
        if self.hub.sessions.get(self.account) is self:
            del self.hub.sessions[self.account]
            self.record("signout")
            if self.hub.revival:  # the service tickets of this session stop working
                self.hub.revoke_tickets(self.account, self.signin_time)
            for watcher in self.hub.watchers(self.account):
                watcher.tell_offline(self.account)

    handlers = {"VER": _Negotiating.on_ver, "CVR": _Negotiating.on_cvr, "USR": on_usr, "BLP": on_blp,
                "ADL": on_adl, "RML": on_rml, "FQY": on_fqy, "PRP": on_prp, "CHG": on_chg, "UUX": on_uux,
                "QRY": on_qry, "PNG": on_png, "XFR": on_xfr, "OUT": on_out}
