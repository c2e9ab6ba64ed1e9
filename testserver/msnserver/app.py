"""Starting the servers, the ready line, control lines on standard input, and a clean stop."""

import asyncio
import functools
import json
import os
import shlex
import shutil
import signal
import stat
import ssl
import sys

from . import abch, certs, faults, oim, rsi, tokens
from .hub import Hub
from .https import MAX_HEAD, HttpsServer
from .lines import MAX_LINE
from .notification import DispatchConnection, NotificationConnection
from .offline import OfflineStore
from .record import WireRecord
from .switchboard import SwitchboardConnection

PORTS = {"dispatch": 1863, "ns": 1864, "sb": 1865, "https": 1866}
ROUTES = {
    "/RST.srf": tokens.handle,
    "/abservice/SharingService.asmx": abch.handle,
    "/abservice/abservice.asmx": abch.handle,
    "/OimWS/oim.asmx": oim.handle,
    "/rsi/rsi.asmx": rsi.handle,
}
# The plugin's settings and the ready line's values they take.
SETTINGS = (("MSLM_DISPATCH_HOST", "dispatch_host"), ("MSLM_LOGIN_URL", "login_url"),
            ("MSLM_CONTACTS_URL", "contacts_url"), ("MSLM_OIM_URL", "oim_url"),
            ("MSLM_RSI_URL", "rsi_url"), ("MSLM_CA_FILE", "ca_file"))


def _say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


async def _accept(hub, kind, reader, writer):
    await kind(hub, reader, writer).serve()


async def _control(hub):
    """Reads control lines from standard input: `faults PLAN` replaces the active fault plan."""
    try:
        mode = os.fstat(sys.stdin.fileno()).st_mode
    except (ValueError, OSError):
        return
    if not (stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode) or sys.stdin.isatty()):
        return  # a regular file or /dev/null: no control channel
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        words = line.decode("utf-8", errors="replace").strip().split(None, 1)
        if not words:
            continue
        if words[0] != "faults":
            _say("error unknown control command %r" % words[0])
            continue
        try:
            hub.faults.replace(words[1] if len(words) > 1 else "")
            hub.record.write("control", faults=words[1] if len(words) > 1 else "")
            _say("ok")
        except faults.FaultPlanError as error:
            _say("error %s" % error)


def environment_lines(ready):
    """`export NAME=value` lines for a shell, one per setting."""
    return ["export %s=%s" % (name, shlex.quote(ready[key])) for name, key in SETTINGS]


async def serve(address, accounts, state, fault_plan, temporary_state, time_digits=3, dialect="strict",
                print_env=False):
    ca_file, cert, key = certs.ensure(state, address)
    record = WireRecord(os.path.join(state, "wire.jsonl"), time_digits)
    hub = Hub(address, PORTS, accounts, record, faults.Faults(record, fault_plan), OfflineStore(state), dialect)
    # the revival dialect has no dispatch step: its first server is the notification server
    first = NotificationConnection if hub.revival else DispatchConnection
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    https = HttpsServer(hub, ROUTES)
    servers = [
        await asyncio.start_server(functools.partial(_accept, hub, first), address,
                                   PORTS["dispatch"], limit=MAX_LINE + 2, reuse_address=True),
        await asyncio.start_server(functools.partial(_accept, hub, NotificationConnection), address,
                                   PORTS["ns"], limit=MAX_LINE + 2, reuse_address=True),
        await asyncio.start_server(functools.partial(_accept, hub, SwitchboardConnection), address,
                                   PORTS["sb"], limit=MAX_LINE + 2, reuse_address=True),
        await asyncio.start_server(https.serve, address, PORTS["https"], ssl=context, limit=MAX_HEAD,
                                   reuse_address=True),
    ]
    base = "https://%s:%d" % (address, PORTS["https"])
    ready = {
        "dispatch_host": address,
        "login_url": base + "/RST.srf",
        "contacts_url": base,
        "oim_url": base + "/OimWS/oim.asmx",
        "ca_file": ca_file,
        "rsi_url": base + "/rsi/rsi.asmx",
        "dialect": dialect,
        "state_dir": state,
        "wire_record": record.path,
        "ports": PORTS,
    }
    record.write("start", address=address, faults=fault_plan, dialect=dialect)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    if print_env:
        for line in environment_lines(ready):
            _say(line)
    _say("ready " + json.dumps(ready))
    control = asyncio.ensure_future(_control(hub))
    await stop.wait()
    control.cancel()
    for server in servers:
        server.close()
    for session in list(hub.sessions.values()):
        session.send("ns.out", "OUT SSD")
    for connection in list(hub.connections):
        connection.close_after_sending()
    await asyncio.sleep(0.1)
    record.write("stop")
    record.close()
    if temporary_state:
        shutil.rmtree(state, ignore_errors=True)
