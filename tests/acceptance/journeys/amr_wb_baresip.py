"""AMR-WB with baresip (its amr module, which speaks only the octet-aligned form), both ways: bob
calls alice and the call is answered on the incoming panel, then alice calls bob from the dial
pad. The program's settings switch AMR-WB on (no screen offers the codec switches, so the journey
starts the program with the built-in settings and that one change). In each call both ends agree
on AMR-WB/16000 with "octet-align=1", every RTP packet of the call carries it, the program sends
at 12.65 kbit/s (frame type 2), and each side hears the other's tone at its pitch."""

import os
import re

from harness.capture import Capture, media_packets
from journeys.baresip_calls import calls_both_ways

TIMEOUT = 200

BOB_HZ = 1000
MIN_PACKETS = 100  # RTP packets each way of each call
AMR_WB_12650 = 2  # the frame type of 12.65 kbit/s
# 253 speech bits of 12.65 kbit/s in whole bytes, after the octet-aligned CMR and TOC bytes.
OCTET_ALIGNED_12650_BYTES = 2 + (253 + 7) // 8


def use_amr_wb_settings(j):
    """The built-in settings with AMR-WB switched on first in both codec lists."""
    with open(j.settings) as built_in:
        text = built_in.read()
    entry = '\n      <bool key="enableAMRWB" value="YES"/>\n      <number key="enableAMRWB_priority" value="1"/>'
    for policy in ("wifiCodecs", "cellCodecs"):
        text, count = re.subn(rf'<dict key="{policy}">', rf'<dict key="{policy}">{entry}', text)
        assert count == 1, f"the built-in settings have no \"{policy}\""
    path = os.path.join(j.work, "settings.xml")
    with open(path, "w") as own:
        own.write(text)
    j.settings = path
    j.note(f"settings: AMR-WB first on Wi-Fi and cellular ({path})")


def sdp_of(datagrams, sip_port, to_peer):
    """The SDP bodies the SIP messages to (`to_peer`) or from the far end at `sip_port` carried."""
    bodies = []
    for source, destination, payload in datagrams:
        if (destination if to_peer else source) != sip_port:
            continue
        head, _, body = payload.decode("utf-8", errors="replace").partition("\r\n\r\n")
        if "application/sdp" in head.lower() and "m=audio" in body:
            bodies.append(body)
    return bodies


def amr_wb_types(body):
    """The payload types the body maps to AMR-WB/16000, with the fmtp of each."""
    types = {}
    for pt in re.findall(r"^a=rtpmap:(\d+) AMR-WB/16000", body, re.M | re.I):
        fmtp = re.search(rf"^a=fmtp:{pt} (.*)$", body, re.M)
        types[int(pt)] = fmtp.group(1).strip() if fmtp else ""
    return types


def audio_ports_of(bodies):
    return {int(port) for body in bodies for port in re.findall(r"^m=audio (\d+) ", body, re.M) if int(port)}


def check_capture(j, capture, bob, calls):
    """Every offer and answer of the `calls` calls named AMR-WB octet-aligned, and every RTP
    packet each way carried it; the program's own at 12.65 kbit/s."""
    capture.stop()
    datagrams = capture.udp()
    alice_bodies = sdp_of(datagrams, bob.sip_port, to_peer=True)
    bob_bodies = sdp_of(datagrams, bob.sip_port, to_peer=False)
    assert alice_bodies and bob_bodies, "no SDP of either side crossed the capture"
    amr_types = set()
    for body in alice_bodies + bob_bodies:
        types = amr_wb_types(body)
        first = re.search(r"^m=audio \d+ \S+ (\d+)", body, re.M)
        assert types and first and int(first.group(1)) in types, f"AMR-WB is not the first codec of\n{body}"
        assert all("octet-align=1" in fmtp for fmtp in types.values()), f"AMR-WB not octet-aligned in\n{body}"
        amr_types |= set(types)
    alice_ports = audio_ports_of(alice_bodies)
    packets = media_packets(datagrams, alice_ports | audio_ports_of(bob_bodies))
    rtp = [(s, d, p) for s, d, k, p in packets if k == "rtp"]
    flows = {}
    for s, d, _ in rtp:
        flows[(s, d)] = flows.get((s, d), 0) + 1
    types = {p[1] & 0x7F for *_, p in rtp}
    j.note(f"capture: AMR-WB payload types {sorted(amr_types)}, RTP flows {flows}, payload types {sorted(types)}")
    assert len(flows) >= 2 * calls, f"RTP flows {flows}: not both ways of {calls} call(s)"
    assert all(n >= MIN_PACKETS for n in flows.values()), f"RTP flows {flows}: fewer than {MIN_PACKETS} packets"
    assert types <= amr_types | {101}, f"payload types {types}: not AMR-WB ({amr_types})"
    ours = [p for s, _, p in rtp if s in alice_ports and p[1] & 0x7F in amr_types]
    frame_types = {(p[13] >> 3) & 0x0F for p in ours}
    sizes = {len(p) - 12 for p in ours}
    j.note(f"the program's {len(ours)} AMR-WB packets: frame types {sorted(frame_types)}, payload sizes {sorted(sizes)}")
    assert frame_types == {AMR_WB_12650}, f"the program sent frame types {frame_types}, not 12.65 kbit/s alone"
    assert sizes == {OCTET_ALIGNED_12650_BYTES}, f"payload sizes {sizes}: not one octet-aligned frame each"


def bob_uses_amr_wb(j, bob):
    """baresip's own account of the codec it encodes and decodes with."""
    lines = [line for line in bob.output().splitlines() if re.search(r"audio (en|de)coder", line, re.I)]
    j.note("baresip: " + " | ".join(line.strip() for line in lines[-2:]))
    assert lines and all("AMR-WB" in line for line in lines), f"baresip's codec lines: {lines}"


def run(j):
    use_amr_wb_settings(j)
    capture = Capture(j.processes, j.work).start("udp")
    bob = j.baresip("bob", tone_hz=BOB_HZ, codecs=[("amr.so", "AMR-WB/16000")])
    phone = j.alice_set_up(bob)
    calls_both_ways(j, phone, bob, BOB_HZ)
    bob_uses_amr_wb(j, bob)
    check_capture(j, capture, bob, calls=2)
    assert phone.stop() == 0
