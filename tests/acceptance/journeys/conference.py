"""A three-way conference: alice calls bob (baresip, 700 Hz), carol (a second baresip, 1 kHz)
calls alice, who answers carol on her panel (bob goes on hold) and presses Conference: bob hears
carol and carol hears bob through the program, and each hears alice, then and some seconds later.
Both far ends are baresip, whose playback to the sound server keeps up on a loaded machine
(linphonec's runs dry for seconds then). The two calls use two local RTP ports, as the peers
report them."""

import re

from harness import calls
from harness.processes import wait_until
from journeys.hold_resume import bob_sends, reinvites
from journeys.second_incoming import ALICE_HZ, BOB_HZ, CAROL_HZ

TIMEOUT = 170

SECONDS = 6  # of the conference between the two checks


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    carol = j.baresip("carol", tone_hz=CAROL_HZ)
    phone = j.alice_set_up(bob, carol)
    j.call_baresip(phone, bob)
    calls.panel_button(phone, "bob", "Hold", timeout=10)

    carol.dial(j.kamailio.uri("alice"))
    calls.press_on_panel(phone, "carol", "Answer", timeout=15)
    carol.wait_event("CALL_ESTABLISHED", timeout=15)
    calls.panel_button(phone, "carol", "Hold", timeout=10)
    wait_until(lambda: reinvites(bob) == 1 and bob_sends(bob) == 0, 10, "bob's call held by the answer to carol")

    phone.click(calls.bar_button(phone, "Conference", timeout=10))
    j.step("conference")
    for peer, tones in ((bob, (CAROL_HZ, ALICE_HZ)), (carol, (BOB_HZ, ALICE_HZ))):
        heard = calls.hear_mix(j.sound, peer.sink, tones)
        j.note(f"{peer.user}'s speaker plays " + ", ".join(f"{hz} Hz in {sum(b)}/{len(b)} blocks"
                                                          for hz, b in heard.items()))
    ports = {peer.user: program_port(peer) for peer in (bob, carol)}
    j.note(f"the program's audio ports: {ports}")
    assert len(set(ports.values())) == 2, ports
    # And so they go on, the two calls in one mix, for a while more.
    start = call_seconds(bob)
    wait_until(lambda: call_seconds(bob) >= start + SECONDS, SECONDS + 10, f"{SECONDS} s more of the conference")
    for peer, tones in ((bob, (CAROL_HZ, ALICE_HZ)), (carol, (BOB_HZ, ALICE_HZ))):
        heard = calls.hear_mix(j.sound, peer.sink, tones, within=5)
        j.note(f"{peer.user}'s speaker still plays " + ", ".join(f"{hz} Hz in {sum(b)}/{len(b)} blocks"
                                                                for hz, b in heard.items()))

    bob.hang_up()
    carol.hang_up()
    for peer in (bob, carol):
        peer.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0


def program_port(peer):
    """The program's RTP port as baresip reports where the call's RTP comes from."""
    found = re.findall(r"incoming rtp for 'audio' established, receiving from [\d.]+:(\d+)", peer.output())
    assert found, f"{peer.user} reports no RTP from the program"
    return int(found[-1])


def call_seconds(peer):
    """The call's duration in baresip's last status line ("[h:mm:ss] audio=...")."""
    times = re.findall(r"\[(\d+):(\d\d):(\d\d)\] audio=", peer.output())
    hours, minutes, seconds = map(int, times[-1]) if times else (0, 0, 0)
    return hours * 3600 + minutes * 60 + seconds
