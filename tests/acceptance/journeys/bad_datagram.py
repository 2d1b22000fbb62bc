"""What a stranger sends to the program's SIP port cannot end it: with alice registered, requests
whose multipart Content-Type gives no boundary (the kept 101-byte and 77-byte datagrams, and their
stream forms on a TCP connection) are refused with a log line; the program keeps running, its
window answers, alice stays registered, and a call from baresip still rings and is answered on the
screen."""

import os
import re
import socket
import time

from harness.journey import SOURCE
from harness.processes import wait_until

TIMEOUT = 170

KEPT = os.path.join(SOURCE, "tests", "stack", "fuzz")
# The 101-byte request whose parameter list belle-sip cannot read, and the 77-byte plain
# "multipart/mixed" one. As datagrams their bodies are shorter than their Content-Length, so each
# whole datagram is dropped before the parser; on a stream each message is whole and its missing
# boundary refuses it.
INPUTS = (("options-multipart-unreadable-parameters.sip", 101), ("options-multipart-mixed-without-boundary.sip", 77))
MULTIPART_REFUSED = "incoming SIP message with a multipart body without \";boundary=\" refused"


def kept_input(folder, name):
    with open(os.path.join(KEPT, folder, name), "rb") as kept:
        return kept.read()


def dropped(size):
    return f"incoming SIP datagram of {size} bytes dropped"


def listening_port(phone, transport):
    """The port of the program's `transport` as its log says it made it."""
    pattern = re.compile(rf"transport {transport} \d+ on \S+:(\d+)", re.IGNORECASE)
    found = wait_until(lambda: pattern.search(phone.log()), 10, f"the program's {transport} transport in its log")
    return int(found.group(1))


def refusals(phone, line):
    return phone.log().count(line)


def not_registered_shown(phone):
    return [c for c in phone.all_controls() if "not registered" in c.name or "not registered" in c.text()]


def still_standing(j, phone, kamailio, what):
    """The process runs, a control reads back within a second, and alice is still registered."""
    assert phone.process.poll() is None, f"the program ended ({phone.process.returncode}) {what}"
    started = time.monotonic()
    phone.find("Dialpad", role="check box", timeout=1).states()
    j.note(f"{what}: the window answered a read in {time.monotonic() - started:.2f} s")
    assert not not_registered_shown(phone), f"the screen says not registered {what}"
    assert kamailio.location().get("alice"), f"alice left the location table {what}"


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    phone.wait_text("registered", timeout=10)
    wait_until(lambda: not not_registered_shown(phone), 10, "the screen no longer saying not registered")
    udp_port = listening_port(phone, "UDP")
    tcp_port = listening_port(phone, "TCP")
    j.note(f"the program listens on UDP {udp_port} and TCP {tcp_port}")

    for name, size in INPUTS:
        datagram = kept_input("regressions", name)
        assert len(datagram) == size, f"the kept {name} has {len(datagram)} bytes, not {size}"
        before = refusals(phone, dropped(size))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.sendto(datagram, ("127.0.0.1", udp_port))
        wait_until(lambda: refusals(phone, dropped(size)) > before, 10, f"the program's log dropping {name}")
        j.step(f"datagram of {size} bytes dropped")
        still_standing(j, phone, kamailio, f"after the {size}-byte datagram")

        before = refusals(phone, MULTIPART_REFUSED)
        with socket.create_connection(("127.0.0.1", tcp_port), timeout=10) as tcp:
            tcp.sendall(kept_input("regressions-tcp", name))
            wait_until(lambda: refusals(phone, MULTIPART_REFUSED) > before, 10,
                       f"the program's log refusing the stream form of {name}")
        j.step(f"stream form of {name} refused")
        still_standing(j, phone, kamailio, f"after the stream form of {name}")

    bob.dial(kamailio.uri("alice"))
    answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    j.step("answered")
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    phone.wait_text("Ended by the other side", timeout=10)
    assert phone.stop() == 0
