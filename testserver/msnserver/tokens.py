"""The token service, RST.srf: a ticket and proof key for each requested site (the revival
dialect gives every site the same one)."""

import base64
import time

from . import soap, xmltext
from .https import Response
from .soap import SoapError

PPCRL = "http://schemas.microsoft.com/Passport/SoapServices/PPCRL"
WSSE = "http://schemas.xmlsoap.org/ws/2003/06/secext"
WST = "http://schemas.xmlsoap.org/ws/2004/04/trust"
WSP = "http://schemas.xmlsoap.org/ws/2002/12/policy"
WSA = "http://schemas.xmlsoap.org/ws/2004/03/addressing"
ISSUE = "http://schemas.xmlsoap.org/ws/2004/04/security/trust/Issue"
SITES = {"http://Passport.NET/tb", "messengerclear.live.com", "messenger.msn.com", "contacts.msn.com",
         "messengersecure.live.com", "spaces.live.com", "storage.msn.com"}
PREFIXES = ('xmlns:S="http://schemas.xmlsoap.org/soap/envelope/" xmlns:wst="%s" xmlns:wsse="%s" xmlns:wsp="%s" '
            'xmlns:wsa="%s" xmlns:psf="%s" '
            'xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"'
            % (WST, WSSE, WSP, WSA, PPCRL))


def _requests(body):
    """[(site, policy or None)] from RequestMultipleSecurityTokens."""
    if body.tag != "{%s}RequestMultipleSecurityTokens" % PPCRL:
        raise SoapError("wst:InvalidRequest", "the body must be ps:RequestMultipleSecurityTokens")
    sites = []
    for item in body:
        if item.tag != "{%s}RequestSecurityToken" % WST:
            raise SoapError("wst:InvalidRequest", "unexpected element %s" % item.tag)
        if soap.text_of(item, WST, "RequestType") != ISSUE:
            raise SoapError("wst:InvalidRequest", "RequestType must be %s" % ISSUE)
        applies = soap.child(item, WSP, "AppliesTo")
        site = soap.text_of(applies, WSA, "EndpointReference", "Address")
        if site not in SITES:
            raise SoapError("wst:InvalidRequest", "unknown site %r" % site)
        reference = item.find("{%s}PolicyReference" % WSSE)
        sites.append((site, reference.get("URI") if reference is not None else None))
    if not sites:
        raise SoapError("wst:InvalidRequest", "no tokens requested")
    policy = dict(sites).get("messengerclear.live.com", "")
    if "messengerclear.live.com" in dict(sites) and not policy:
        raise SoapError("wst:InvalidRequest", "messengerclear.live.com needs a PolicyReference")
    return sites


def _token(index, site, ticket):
    now = time.gmtime()
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", now)
    expires = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.mktime(now) + 86400))
    return (
        '<wst:RequestSecurityTokenResponse><wst:TokenType>urn:passport:compact</wst:TokenType>'
        '<wsp:AppliesTo><wsa:EndpointReference><wsa:Address>%s</wsa:Address></wsa:EndpointReference></wsp:AppliesTo>'
        '<wst:LifeTime><wsu:Created>%s</wsu:Created><wsu:Expires>%s</wsu:Expires></wst:LifeTime>'
        '<wst:RequestedSecurityToken><wsse:BinarySecurityToken Id="Compact%d">%s</wsse:BinarySecurityToken>'
        '</wst:RequestedSecurityToken><wst:RequestedTokenReference>'
        '<wsse:KeyIdentifier ValueType="urn:passport:compact"/>'
        '<wsse:Reference URI="#Compact%d"/></wst:RequestedTokenReference>'
        '<wst:RequestedProofToken><wst:BinarySecret>%s</wst:BinarySecret></wst:RequestedProofToken>'
        '</wst:RequestSecurityTokenResponse>' % (
            xmltext.escape(site), created, expires, index, xmltext.escape(ticket[0]), index,
            base64.b64encode(ticket[1].secret).decode("ascii")))


def _envelope(body):
    return ('<?xml version="1.0" encoding="utf-8" ?><S:Envelope %s><S:Header><psf:pp><psf:serverVersion>1'
            '</psf:serverVersion></psf:pp></S:Header><S:Body>%s</S:Body></S:Envelope>' % (PREFIXES, body))


def _fault(code, reason, account, status=500):
    body = "<S:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring></S:Fault>" % (code, xmltext.escape(reason))
    return Response(status, _envelope(body).encode("utf-8"), "rst", account)


async def handle(hub, request):
    account = None
    try:
        header, body = soap.parse(request.body)
        soap.child(header, PPCRL, "AuthInfo")
        token = soap.child(header, WSSE, "Security", "UsernameToken")
        account = soap.text_of(token, WSSE, "Username").lower()
        password = soap.child(token, WSSE, "Password").text or ""
        sites = _requests(body)
    except SoapError as error:
        hub.record.write("rejected", server="https", service="rst", account=account, reason=str(error))
        return _fault(error.code if error.code.startswith(("wst:", "wsse:")) else "wst:InvalidRequest",
                      str(error), account)
    known = hub.accounts.get(account)
    if known is None or known.password != password:
        hub.record.write("auth-failed", server="https", service="rst", account=account, reason="wrong password")
        return _fault("wsse:FailedAuthentication", "Authentication Failure", account, 403 if hub.revival else 500)
    issued = hub.issue_tickets(account, sites)
    if len(issued) == 1:
        issued = issued * len(sites)  # revival: one ticket and proof key for every site
    tokens = [_token(index, site, ticket) for index, ((site, _), ticket) in enumerate(zip(sites, issued))]
    hub.record.write("tokens", server="https", service="rst", account=account, sites=[s for s, _ in sites])
    body = ("<wst:RequestSecurityTokenResponseCollection>%s</wst:RequestSecurityTokenResponseCollection>"
            % "".join(tokens))
    return Response(200, _envelope(body).encode("utf-8"), "rst", account)
