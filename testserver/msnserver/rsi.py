"""Reading stored offline messages, rsi.asmx: GetMetadata (the Mail-Data list), GetMessage (one
message as mail text) and DeleteMessages, for the owner of a messenger.msn.com ticket. The
revival dialect answers every request with a fault and keeps the messages."""

import base64
import calendar
import email.utils
import time

from . import mails, soap, xmltext
from .https import Response
from .soap import SoapError

RSI = "http://www.hotmail.msn.com/ws/2004/09/oim/rsi"
OPERATIONS = ("GetMetadata", "GetMessage", "DeleteMessages")
MAX_IDS = 100  # message ids in one DeleteMessages
SERVER_FAULT = "Exception of type 'System.Web.Services.Protocols.SoapException' was thrown."


def _account(hub, header):
    """The account of the PassportCookie's messenger.msn.com ticket."""
    cookie = soap.child(header, RSI, "PassportCookie")
    text = "t=%s&p=%s" % (soap.text_of(cookie, RSI, "t"), soap.text_of(cookie, RSI, "p"))
    ticket = hub.ticket(text, {"messenger.msn.com"})
    if ticket is None:
        raise SoapError("q0:AuthenticationFailed", "the PassportCookie is not a messenger.msn.com ticket",
                        '<TweenerChallenge xmlns="%s">ct=%d,rver=5.0.3270.0,wp=FS_40SEC_0_COMPACT,lc=1033,'
                        'id=507</TweenerChallenge>' % (RSI, int(time.time())))
    return ticket.account


def _message_text(message):
    """The stored message as mail text: headers, a blank line, the text in base64 lines of 76."""
    received = calendar.timegm(time.strptime(message["received"], "%Y-%m-%dT%H:%M:%S.000Z"))
    encoded = base64.b64encode(message["text"].encode("utf-8")).decode("ascii")
    lines = [encoded[i:i + 76] for i in range(0, len(encoded), 76)]
    headers = [
        ("From", "%s <%s>" % (mails.encoded_word(message["from_name"]), message["from"])),
        ("To", message["to"]),
        ("Date", email.utils.formatdate(received)),
        ("Message-ID", "<%s@oim.example.com>" % message["id"]),
        ("MIME-Version", "1.0"),
        ("Content-Type", "text/plain; charset=UTF-8"),
        ("Content-Transfer-Encoding", "base64"),
        ("X-OIM-Message-Type", "OfflineMessage"),
        ("X-OIM-Run-Id", message["run_id"]),
        ("X-OIM-Sequence-Num", str(message["sequence"])),
        ("X-OIMProxy", "MSNMSGR"),
    ]
    return "".join("%s: %s\r\n" % pair for pair in headers) + "\r\n" + "\r\n".join(lines) + "\r\n"


def _ids(body):
    ids = [(element.text or "").strip() for element in soap.child(body, RSI, "messageIds")]
    if not ids or len(ids) > MAX_IDS:
        raise SoapError("soap:Client", "messageIds must hold 1 to %d messageId elements" % MAX_IDS)
    return ids


def _stored(hub, account, message_id):
    message = hub.offline.find(account, message_id)
    if message is None:
        raise SoapError("soap:Client", "no message %r for %s" % (message_id, account))
    return message


def _answer(hub, operation, body, account):
    """The reply body for a checked request; records what was read or deleted."""
    if operation == "GetMetadata":
        if len(body) or (body.text or "").strip():
            raise SoapError("soap:Client", "GetMetadata takes no arguments")
        stored = hub.offline.for_recipient(account)
        hub.record.write("oim-listed", server="https", account=account, ids=[m["id"] for m in stored])
        return '<GetMetadataResponse xmlns="%s">%s</GetMetadataResponse>' % (RSI, mails.mail_data(stored))
    if operation == "GetMessage":
        message_id = soap.text_of(body, RSI, "messageId")
        mark = soap.text_of(body, RSI, "alsoMarkAsRead")
        if mark not in ("true", "false"):
            raise SoapError("soap:Client", "alsoMarkAsRead must be true or false")
        message = _stored(hub, account, message_id)
        if mark == "true":
            hub.offline.mark_read(account, message_id)
        hub.record.write("oim-fetched", server="https", account=account, id=message_id, sender=message["from"],
                         mark_read=mark == "true")
        return ('<GetMessageResponse xmlns="%s"><GetMessageResult>%s</GetMessageResult></GetMessageResponse>'
                % (RSI, xmltext.escape(_message_text(message))))
    ids = _ids(body)
    for message_id in ids:
        _stored(hub, account, message_id)
    hub.offline.remove(account, ids)
    for message_id in ids:
        hub.record.write("oim-deleted", server="https", account=account, id=message_id)
    return '<DeleteMessagesResponse xmlns="%s"/>' % RSI


async def handle(hub, request):
    action = soap.action(request)
    operation = action[len(RSI) + 1:] if action.startswith(RSI + "/") else ""
    step = operation.lower() if operation in OPERATIONS else None  # the fault plan's step
    account = None
    try:
        if operation not in OPERATIONS:
            raise SoapError("soap:Client", "SOAPAction %r is not served at %s" % (action, request.path))
        header, body = soap.parse(request.body)
        if body.tag != "{%s}%s" % (RSI, operation):
            raise SoapError("soap:Client", "the body element %s does not match the action %s" % (body.tag, operation))
        account = _account(hub, header)
        if hub.revival:
            raise SoapError("soap:Server", SERVER_FAULT)
        reply = _answer(hub, operation, body, account)
    except SoapError as error:
        hub.record.write("rejected", server="https", service=step or "rsi", account=account, reason=str(error))
        namespace = RSI if error.code.startswith("q0:") else None
        return soap.fault_response(error, step, account, code_namespace=namespace)
    return Response(200, soap.envelope(reply).encode("utf-8"), step, account)
