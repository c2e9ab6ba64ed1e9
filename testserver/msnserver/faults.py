"""The fault plan: which faults to inject where, as `STEP[@ACCOUNT]=ACTION[:ARG][*COUNT]` items
separated by commas."""

import re
from dataclasses import dataclass

# What the server is about to send at each step (see README.md).
LINE_STEPS = {
    "dispatch.ver", "dispatch.cvr", "dispatch.xfr",
    "ns.ver", "ns.cvr", "ns.usr-sso", "ns.usr-ok", "ns.sbs", "ns.blp", "ns.adl", "ns.rml",
    "ns.prp", "ns.prp-push", "ns.chg", "ns.iln", "ns.nln", "ns.fln", "ns.chl", "ns.qry", "ns.qng", "ns.uux",
    "ns.xfr", "ns.rng", "ns.out", "ns.error",
    "sb.usr", "sb.ans", "sb.iro", "sb.joi", "sb.cal", "sb.ack", "sb.nak", "sb.bye", "sb.error",
}
PAYLOAD_STEPS = {
    "ns.profile", "ns.mail-data", "ns.gcf", "ns.ubx", "ns.adl-push", "ns.fqy", "ns.oim-notify",
    "sb.msg",
}
HTTP_STEPS = {"rst", "findmembership", "abfindall", "store2", "getmetadata", "getmessage", "deletemessages"}
STEPS = LINE_STEPS | PAYLOAD_STEPS | HTTP_STEPS
ACTIONS = {"close", "garbage", "oversize", "badlength", "badxml", "slow", "drop"}
NO_ARGUMENT = {"close", "garbage", "badxml", "drop"}

GARBAGE = b"\xff\xfe\x00GARBAGE \x80\x81 !@#$\r\n"
BROKEN_XML = b"<ml><d n=\"broken\"><c n="
DEFAULT_OVERSIZE = 4 * 1024 * 1024
DEFAULT_BAD_LENGTH = "12x"

_ITEM = re.compile(r"^(?P<step>[a-z0-9.-]+)(@(?P<account>[^=\s]+))?="
                   r"(?P<action>[a-z]+)(:(?P<arg>[^*\s]+))?(\*(?P<count>[0-9]+))?$")


class FaultPlanError(ValueError):
    """A fault plan that cannot be read."""


@dataclass
class Fault:
    step: str
    action: str
    arg: str = None
    account: str = None
    remaining: int = None  # None: every time

    def describe(self):
        text = "%s%s=%s%s" % (self.step, "@" + self.account if self.account else "", self.action,
                              ":" + self.arg if self.arg is not None else "")
        return text

    @property
    def size(self):
        return int(self.arg) if self.arg is not None else DEFAULT_OVERSIZE

    @property
    def delay(self):
        return int(self.arg) / 1000.0


def parse(plan: str):
    """The faults of a plan, in order."""
    faults = []
    for item in filter(None, (part.strip() for part in plan.split(","))):
        match = _ITEM.match(item)
        if not match:
            raise FaultPlanError("cannot read fault %r (expected STEP[@ACCOUNT]=ACTION[:ARG][*COUNT])" % item)
        fault = Fault(match["step"], match["action"], match["arg"], match["account"],
                      int(match["count"]) if match["count"] else None)
        if fault.step not in STEPS:
            raise FaultPlanError("unknown step %r" % fault.step)
        if fault.action not in ACTIONS:
            raise FaultPlanError("unknown action %r" % fault.action)
        if fault.action in NO_ARGUMENT and fault.arg is not None:
            raise FaultPlanError("%s takes no argument" % fault.action)
        if fault.action == "slow" and (fault.arg is None or not fault.arg.isdigit()):
            raise FaultPlanError("slow needs milliseconds: slow:MS")
        if fault.action == "oversize" and fault.arg is not None and not fault.arg.isdigit():
            raise FaultPlanError("oversize takes a byte count: oversize[:BYTES]")
        if fault.action == "badxml" and fault.step not in PAYLOAD_STEPS | HTTP_STEPS:
            raise FaultPlanError("badxml applies to steps with a payload or to a service")
        faults.append(fault)
    return faults


class Faults:
    def __init__(self, record, plan=""):
        self._record = record
        self._faults = parse(plan)

    def replace(self, plan):
        self._faults = parse(plan)

    def take(self, step, account):
        """The fault to apply now at `step` for the connection of `account`, if any."""
        for fault in self._faults:
            if fault.step != step or (fault.account and fault.account != account):
                continue
            if fault.remaining is not None:
                if fault.remaining == 0:
                    continue
                fault.remaining -= 1
            self._record.write("fault", step=step, account=account, fault=fault.describe())
            return fault
        return None
