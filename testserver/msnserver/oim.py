"""The offline-message service: Store2 with its lock-key challenge; messages are stored per recipient.
The revival dialect takes the Store2 action of either namespace, answers the challenge in the
namespace of the action, with the same number every time, and accepts any lock key."""

import base64
import binascii
import re
import secrets
import time
import uuid

from . import challenge, mails, soap, xmltext
from .accounts import valid_email
from .https import Response
from .soap import SoapError

OIM = "http://messenger.msn.com/ws/2004/09/oim/"
OIM_2006 = "http://messenger.live.com/ws/2006/09/oim/"
RM = "http://schemas.xmlsoap.org/ws/2003/03/rm"
UTILITY = "http://schemas.xmlsoap.org/ws/2002/07/utility"
XML_NS = "http://www.w3.org/XML/1998/namespace"
STORE2 = OIM_2006 + "Store2"
REVIVAL_ACTIONS = {OIM_2006 + "Store2": OIM_2006, OIM + "Store2": OIM}
_ENCODED_WORD = re.compile(r"^=\?utf-8\?B\?([A-Za-z0-9+/=]*)\?=$", re.I)
_GUID = re.compile(r"^\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}$")
REQUIRED_HEADERS = {
    "mime-version": "1.0",
    "content-type": "text/plain; charset=utf-8",
    "content-transfer-encoding": "base64",
    "x-oim-message-type": "OfflineMessage",
}


class _Fault(Exception):
    def __init__(self, detail, reason, namespace=OIM):
        super().__init__(reason)
        self.detail = detail
        self.namespace = namespace


class _Forbidden(Exception):
    """Revival: a ticket that stopped working; HTTP 403 with an empty body."""


def _attribute(element, name, namespace=None):
    value = element.get("{%s}%s" % (namespace, name) if namespace else name)
    if value is None:
        raise SoapError("soap:Client", "missing attribute %s on %s" % (name, xmltext.local(element.tag)))
    return value


def _friendly_name(value):
    match = _ENCODED_WORD.match(value)
    try:
        return base64.b64decode(match.group(1), validate=True).decode("utf-8") if match else None
    except (binascii.Error, UnicodeDecodeError):
        return None


def _content(text):
    """(headers, message text) of the MIME content, checked strictly."""
    head, separator, body = text.replace("\r\n", "\n").partition("\n\n")
    if not separator:
        raise SoapError("soap:Client", "Content has no blank line between headers and text")
    headers = {}
    for line in head.strip("\n").split("\n"):
        name, colon, value = line.partition(":")
        if not colon or name != name.strip():
            raise SoapError("soap:Client", "bad Content header line %r" % line)
        headers[name.lower()] = value.strip()
    for name, expected in REQUIRED_HEADERS.items():
        if headers.get(name, "").lower().replace(" ", "") != expected.lower().replace(" ", ""):
            raise SoapError("soap:Client", "Content header %s must be %r" % (name, expected))
    if not _GUID.match(headers.get("x-oim-run-id", "")) or not headers.get("x-oim-sequence-num", "").isdigit():
        raise SoapError("soap:Client", "X-OIM-Run-Id must be a {GUID} and X-OIM-Sequence-Num a number")
    try:
        message = base64.b64decode("".join(body.split()), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError) as error:
        raise SoapError("soap:Client", "the message is not base64 of UTF-8 text") from error
    if not message:
        raise SoapError("soap:Client", "empty message")
    return headers, message


def _lock_key_fault(hub, sender, namespace):
    if hub.revival:
        number = hub.fixed_lock_challenge
        detail = ('<SSOChallenge xmlns="%s">?MBI_KEY_OLD</SSOChallenge><LockKeyChallenge xmlns="%s">%s'
                  '</LockKeyChallenge>' % (namespace, namespace, number))
    else:
        number = str(10**9 + secrets.randbelow(9 * 10**9))
        detail = '<LockKeyChallenge xmlns="%s">%s</LockKeyChallenge>' % (namespace, number)
    hub.lock_challenges[sender] = number
    return _Fault(detail, "lock key required", namespace)


def _lock_key_accepted(hub, sender, product_id, lockkey):
    if hub.revival:
        return lockkey != ""
    expected = challenge.answer_for(hub.lock_challenges.get(sender, ""), product_id)
    return sender in hub.lock_challenges and lockkey == expected


def _check(hub, request, context):
    """Returns the message to store; raises SoapError, _Fault or _Forbidden. Sets context["sender"]
    and context["namespace"] (of the fault detail) once known."""
    if hub.revival and soap.action(request) in REVIVAL_ACTIONS:
        context["namespace"] = REVIVAL_ACTIONS[soap.action(request)]
    elif soap.action(request) != STORE2:
        raise SoapError("soap:Client", "SOAPAction must be %s" % STORE2)
    header, (kind, content) = soap.parse(request.body, parts=2)
    source = soap.child(header, OIM, "From")
    sender = _attribute(source, "memberName").lower()
    context["sender"] = sender
    passport = _attribute(soap.child(header, OIM, "Ticket"), "passport")
    if hub.revival and hub.revoked(passport):
        raise _Forbidden()
    ticket = hub.ticket(passport, {"messengersecure.live.com", "messenger.msn.com"})
    if ticket is None or ticket.account != sender:
        raise _Fault('<TweenerChallenge xmlns="%s">ct=%d,rver=5.0.3270.0,wp=FS_40SEC_0_COMPACT,'
                     'lc=1033,id=507</TweenerChallenge>' % (OIM, int(time.time())),
                     "the ticket was not issued to %s" % sender)
    name = _friendly_name(_attribute(source, "friendlyName"))
    if name is None:
        raise SoapError("soap:Client", "friendlyName must be =?utf-8?B?<base64>?=")
    _attribute(source, "lang", XML_NS)
    if _attribute(source, "proxy") != "MSNMSGR" or _attribute(source, "msnpVer") != "MSNP15" \
            or not _attribute(source, "buildVer"):
        raise SoapError("soap:Client", "From needs proxy=MSNMSGR, msnpVer=MSNP15 and a buildVer")
    recipient = _attribute(soap.child(header, OIM, "To"), "memberName").lower()
    if not valid_email(recipient) or recipient not in hub.accounts:
        raise SoapError("soap:Client", "unknown recipient %r" % recipient)
    ticket_element = soap.child(header, OIM, "Ticket")
    product_id = _attribute(ticket_element, "appid")
    if product_id not in challenge.PRODUCT_KEYS:
        raise SoapError("soap:Client", "unknown appid %r" % product_id)
    if not _lock_key_accepted(hub, sender, product_id, _attribute(ticket_element, "lockkey")):
        raise _lock_key_fault(hub, sender, context.get("namespace", OIM))
    sequence = soap.child(header, RM, "Sequence")
    if soap.text_of(sequence, UTILITY, "Identifier") != "http://messenger.msn.com" \
            or not soap.text_of(sequence, RM, "MessageNumber").isdigit():
        raise SoapError("soap:Client", "Sequence needs Identifier http://messenger.msn.com and a MessageNumber")
    if kind.tag != "{%s}MessageType" % OIM or (kind.text or "").strip() != "text" \
            or content.tag != "{%s}Content" % OIM:
        raise SoapError("soap:Client", "the Body must hold MessageType text and Content")
    return {"content": content.text or "", "sender": sender, "name": name, "recipient": recipient,
            "product_id": product_id,
            "message_number": int(soap.text_of(sequence, RM, "MessageNumber"))}


async def handle(hub, request):
    context = {}
    try:
        checked = _check(hub, request, context)
        headers, text = _content(checked["content"])
    except SoapError as error:
        return _reject(hub, error, context.get("sender"))
    except _Forbidden:
        hub.record.write("rejected", server="https", service="store2", account=context.get("sender"),
                         reason="the ticket's session has ended")
        return Response(403, b"", "store2", context.get("sender"))
    except _Fault as fault:
        sender = context.get("sender")
        hub.record.write("rejected", server="https", service="store2", account=sender, reason=str(fault))
        return soap.fault_response(SoapError("q0:AuthenticationFailed", "Exception of type "
                                             "'System.Web.Services.Protocols.SoapException' was thrown.",
                                             fault.detail), "store2", sender, code_namespace=fault.namespace)
    sender = checked["sender"]
    message = {
        "id": str(uuid.uuid4()).upper(), "from": sender, "from_name": checked["name"],
        "to": checked["recipient"], "text": text, "run_id": headers["x-oim-run-id"],
        "sequence": int(headers["x-oim-sequence-num"]), "message_number": checked["message_number"],
        "product_id": checked["product_id"], "received": time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime()),
    }
    hub.offline.add(message)
    hub.record.write("oim", server="https", account=sender, **message)
    session = hub.sessions.get(message["to"])
    if session is not None:
        stored = hub.offline.for_recipient(message["to"])
        session.send("ns.oim-notify", "MSG Hotmail Hotmail",
                     mails.offline_notification(stored, may_be_too_large=not hub.revival).encode("utf-8"))
    reply = '<StoreResponse xmlns="%s"><PointsConsumed>1</PointsConsumed></StoreResponse>' % OIM
    return Response(200, soap.envelope(reply).encode("utf-8"), "store2", sender)


def _reject(hub, error, sender):
    hub.record.write("rejected", server="https", service="store2", account=sender, reason=str(error))
    return soap.fault_response(error, "store2", sender)
