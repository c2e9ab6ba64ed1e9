"""The address book services: FindMembership (allow, block, reverse and pending lists) and
ABFindAll (the forward list with groups and the account's own "Me" entry). The revival dialect
has no "Me" entry, puts the e-mail address in each contact's CID, adds a CircleResult, lists
every role even when empty, and answers a delta request with FullSyncRequired."""

import time
import uuid

from . import soap, xmltext
from .https import Response
from .soap import SoapError

AB = "http://www.msn.com/webservices/AddressBook"
ACTIONS = {"/abservice/SharingService.asmx": "FindMembership", "/abservice/abservice.asmx": "ABFindAll"}
ZERO_GUID = "00000000-0000-0000-0000-000000000000"
GROUP_TYPE = "C8529CE2-6EAD-434d-881F-341E17DB3FF8"
ROLES = (("Allow", "allow"), ("Block", "block"), ("Reverse", "reverse"), ("Pending", "pending"))


def _guid(*names):
    return str(uuid.uuid5(uuid.NAMESPACE_URL, "mslm:" + ":".join(names)))


def _now():
    return time.strftime("%Y-%m-%dT%H:%M:%S.0000000-00:00", time.gmtime())


def _boolean(element, path):
    value = soap.text_of(element, AB, *path)
    if value not in ("true", "false"):
        raise SoapError("soap:Client", "%s must be true or false" % "/".join(path))
    return value


class _Forbidden(Exception):
    """Revival: a ticket that stopped working; HTTP 403 with an empty body."""


def _account(hub, header):
    """Checks the ABApplicationHeader and ABAuthHeader; returns the ticket's account."""
    application = soap.child(header, AB, "ABApplicationHeader")
    if not soap.text_of(application, AB, "ApplicationId") or not soap.text_of(application, AB, "PartnerScenario"):
        raise SoapError("soap:Client", "ApplicationId and PartnerScenario must not be empty")
    _boolean(application, ("IsMigration",))
    auth = soap.child(header, AB, "ABAuthHeader")
    _boolean(auth, ("ManagedGroupRequest",))
    text = soap.text_of(auth, AB, "TicketToken")
    if hub.revival and hub.revoked(text):
        raise _Forbidden()
    ticket = hub.ticket(text, {"contacts.msn.com"})
    if ticket is None:
        raise SoapError("soap:Client", "TicketToken is not a contacts.msn.com ticket",
                        '<errorcode xmlns="%s">PassportAuthFail</errorcode>' % AB)
    return ticket.account


def _member(email, index):
    return ('<Member xsi:type="PassportMember"><MembershipId>%d</MembershipId><Type>Passport</Type>'
            '<State>Accepted</State><Deleted>false</Deleted><LastChanged>%s</LastChanged><Changes/>'
            '<PassportName>%s</PassportName><IsPassportNameHidden>false</IsPassportNameHidden>'
            '<PassportId>0</PassportId><CID>0</CID><PassportChanges/></Member>'
            % (index, _now(), xmltext.escape(email)))


def _memberships(account, every_role):
    parts = []
    index = 1
    for role, attribute in ROLES:
        members = sorted(getattr(account, attribute))
        if not members and not every_role:
            continue
        items = []
        for email in members:
            items.append(_member(email, index))
            index += 1
        parts.append("<Membership><MemberRole>%s</MemberRole><Members>%s</Members>"
                     "<MembershipIsComplete>true</MembershipIsComplete></Membership>" % (role, "".join(items)))
    return (
        '<FindMembershipResponse xmlns="%s"><FindMembershipResult><Services><Service>'
        '<Memberships>%s</Memberships><Info><Handle><Id>1</Id><Type>Messenger</Type><ForeignId/></Handle>'
        '<InverseRequired>false</InverseRequired><AuthorizationCriteria>Everyone</AuthorizationCriteria>'
        '<IsBot>false</IsBot></Info><Changes/><LastChange>%s</LastChange><Deleted>false</Deleted></Service>'
        '</Services><OwnerNamespace><Info><Handle><Id>%s</Id><IsPassportNameHidden>false</IsPassportNameHidden>'
        '<CID>0</CID></Handle><CreatorPuid>0</CreatorPuid><CreatorCID>0</CreatorCID>'
        '<CreatorPassportName>%s</CreatorPassportName></Info><Changes/><CreateDate>%s</CreateDate>'
        '<LastChange>%s</LastChange></OwnerNamespace></FindMembershipResult></FindMembershipResponse>'
        % (AB, "".join(parts), _now(), ZERO_GUID, xmltext.escape(account.email), _now(), _now()))


def _contact(owner, email, kind, name, groups, cid="0"):
    guids = "".join("<guid>%s</guid>" % _guid(owner, "group", group) for group in groups)
    return (
        '<Contact><contactId>%s</contactId><contactInfo>%s<contactType>%s</contactType>'
        '<quickName>%s</quickName><passportName>%s</passportName><IsPassportNameHidden>false</IsPassportNameHidden>'
        '<displayName>%s</displayName><puid>0</puid><CID>%s</CID><IsNotMobileVisible>false</IsNotMobileVisible>'
        '<isMobileIMEnabled>false</isMobileIMEnabled><isMessengerUser>true</isMessengerUser>'
        '<isFavorite>false</isFavorite><isSmtp>false</isSmtp><hasSpace>false</hasSpace>'
        '<spotWatchState>NoDevice</spotWatchState><birthdate>0001-01-01T00:00:00</birthdate>'
        '<primaryEmailType>ContactEmailPersonal</primaryEmailType><PrimaryLocation>ContactLocationPersonal'
        '</PrimaryLocation><PrimaryPhone>ContactPhonePersonal</PrimaryPhone><IsPrivate>false</IsPrivate>'
        '<Gender>Unspecified</Gender><TimeZone>None</TimeZone></contactInfo><propertiesChanged/>'
        '<fDeleted>false</fDeleted><lastChange>%s</lastChange></Contact>'
        % (_guid(owner, "contact", email), "<groupIds>%s</groupIds>" % guids if guids else "", kind,
           xmltext.escape(name), xmltext.escape(email), xmltext.escape(name), xmltext.escape(cid), _now()))


CIRCLE_RESULT = ("<CircleResult><Circles/><CircleTicket>&lt;?xml version=\"1.0\" encoding=\"utf-16\"?&gt;"
                 "&lt;SignedTicket/&gt;</CircleTicket></CircleResult>")


def _address_book(hub, account):
    groups = "".join(
        '<Group><groupId>%s</groupId><groupInfo><annotations><Annotation><Name>MSN.IM.Display</Name>'
        '<Value>1</Value></Annotation></annotations><groupType>%s</groupType><name>%s</name>'
        '<IsNotMobileVisible>false</IsNotMobileVisible><IsPrivate>false</IsPrivate><IsFavorite>false</IsFavorite>'
        '</groupInfo><propertiesChanged/><fDeleted>false</fDeleted><lastChange>%s</lastChange></Group>'
        % (_guid(account.email, "group", name), GROUP_TYPE, xmltext.escape(name), _now())
        for name in sorted(account.groups))
    contacts = [] if hub.revival else [_contact(account.email, account.email, "Me", account.name, [])]
    for email in sorted(account.forward):
        known = hub.accounts.get(email)
        member_of = [g for g in sorted(account.groups) if email in account.groups[g]]
        contacts.append(_contact(account.email, email, "Regular", known.name if known else email, member_of,
                                 email if hub.revival else "0"))
    return (
        '<ABFindAllResponse xmlns="%s"><ABFindAllResult><groups>%s</groups><contacts>%s</contacts>'
        '<ab><abId>%s</abId><abInfo><ownerPuid>0</ownerPuid><OwnerCID>0</OwnerCID><ownerEmail>%s</ownerEmail>'
        '<fDefault>true</fDefault><joinedNamespace>false</joinedNamespace><IsBot>false</IsBot>'
        '<IsParentManaged>false</IsParentManaged><SubscribeExternalPartner>false</SubscribeExternalPartner>'
        '<NotifyExternalPartner>false</NotifyExternalPartner><AddressBookType>Individual</AddressBookType>'
        '</abInfo><lastChange>%s</lastChange><DynamicItemLastChanged>0001-01-01T00:00:00</DynamicItemLastChanged>'
        '<createDate>%s</createDate><propertiesChanged/></ab>%s</ABFindAllResult></ABFindAllResponse>'
        % (AB, groups, "".join(contacts), ZERO_GUID, xmltext.escape(account.email), _now(), _now(),
           CIRCLE_RESULT if hub.revival else ""))


def _full_sync_required(header):
    """Revival: the answer to a delta request, a fault with HTTP status 200."""
    text = "Full sync required.  Details: Delta syncs disabled."
    body = ('<soap:Fault><faultcode>soap:Client</faultcode><faultstring>%s</faultstring>'
            '<faultactor>%s/ABFindAll</faultactor><detail><errorcode xmlns="%s">FullSyncRequired</errorcode>'
            '<errorstring xmlns="%s">%s</errorstring></detail></soap:Fault>' % (text, AB, AB, AB, text))
    return soap.envelope(body, header).encode("utf-8")


def _check_find_membership(body):
    types = [(t.text or "").strip() for t in soap.child(body, AB, "serviceFilter", "Types")]
    if "Messenger" not in types:
        raise SoapError("soap:Client", "serviceFilter/Types must name the Messenger service")


def _check_find_all(body):
    """Returns whether the request asks for changes only."""
    if soap.text_of(body, AB, "abId") != ZERO_GUID or soap.text_of(body, AB, "abView") != "Full":
        raise SoapError("soap:Client", "abId must be the zero GUID and abView Full")
    deltas = _boolean(body, ("deltasOnly",)) == "true"
    if not soap.text_of(body, AB, "lastChange"):
        raise SoapError("soap:Client", "lastChange must not be empty")
    return deltas


async def handle(hub, request):
    operation = ACTIONS[request.path]
    step = operation.lower()
    header = ('<ServiceHeader xmlns="%s"><Version>15.01.1408.0000</Version>'
              '<CacheKeyChanged>false</CacheKeyChanged></ServiceHeader>' % AB)
    account = None
    try:
        if soap.action(request) != "%s/%s" % (AB, operation):
            raise SoapError("soap:Client", "SOAPAction %r is not served at %s" % (soap.action(request), request.path))
        envelope_header, body = soap.parse(request.body)
        if body.tag != "{%s}%s" % (AB, operation):
            raise SoapError("soap:Client", "the body element %s does not match the action %s" % (body.tag, operation))
        account = _account(hub, envelope_header)
        deltas = (_check_find_membership if operation == "FindMembership" else _check_find_all)(body)
    except _Forbidden:
        hub.record.write("rejected", server="https", service=step, account=account,
                         reason="the ticket's session has ended")
        return Response(403, b"", step, account)
    except SoapError as error:
        hub.record.write("rejected", server="https", service=step, account=account, reason=str(error))
        return soap.fault_response(error, step, account, header)
    if deltas and hub.revival:
        return Response(200, _full_sync_required(header), step, account)
    known = hub.accounts[account]
    result = _memberships(known, hub.revival) if operation == "FindMembership" else _address_book(hub, known)
    return Response(200, soap.envelope(result, header).encode("utf-8"), step, account)
