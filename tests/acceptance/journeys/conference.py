"""A three-way conference: alice calls bob (baresip, 700 Hz), carol (linphonec, 1 kHz) calls
alice, who answers carol on her panel (bob goes on hold) and presses Conference: bob hears carol
and carol hears bob through the program, and each hears alice. The two calls use two local RTP
ports, as the far ends' SDP says."""

import re

from harness import calls
from journeys.second_incoming import ALICE_HZ, BOB_HZ, CAROL_HZ, call_with_bob, ring_and_answer

TIMEOUT = 170


def run(j):
    bob, carol, phone = call_with_bob(j)
    ring_and_answer(j, phone, carol)

    phone.click(calls.bar_button(phone, "Conference", timeout=10))
    j.step("conference")
    for sink, tones, who in ((bob.sink, (CAROL_HZ, ALICE_HZ), "bob"), (carol.sink, (BOB_HZ, ALICE_HZ), "carol")):
        heard = calls.hear_mix(j.sound, sink, tones)
        j.note(f"{who} hears " + ", ".join(f"{hz} Hz in {sum(b)}/{len(b)} blocks" for hz, b in heard.items()))

    ports = local_ports(j, phone, bob, carol)
    j.note(f"the program's audio ports: {ports}")
    assert len(set(ports.values())) == 2, ports

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0


def local_ports(j, phone, bob, carol):
    """{peer: the program's RTP port as that peer got it}: baresip logs where the program's RTP
    comes from; linphonec's engine log holds every SDP it sent and received, the program's those
    whose origin (o=) is not carol's."""
    from_bob = re.findall(r"incoming rtp for 'audio' established, receiving from [\d.]+:(\d+)", bob.output())
    with open(j.processes.log_path(f"linphonec-{carol.user}-engine"), errors="replace") as log:
        offered = calls.sdp_audio_ports_not_of(log.read(), carol.user)
    assert from_bob and offered, (from_bob, offered)
    return {"bob": int(from_bob[-1]), "carol": offered[-1]}
