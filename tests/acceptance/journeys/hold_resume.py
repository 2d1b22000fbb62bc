"""alice calls bob (baresip, a 1 kHz tone) from the dial pad and holds the call with its panel's
Hold button: the program offers a=sendonly in a re-INVITE, which baresip reports and answers by
sending nothing (its own status line's send rate falls to 0), so the program's speaker no longer
plays bob and bob no longer hears the program's microphone; the panel offers Resume, and after it a second re-INVITE (a=sendrecv) brings bob's
sending back and each hears the other again."""

import re

from harness import calls
from harness.processes import wait_until

TIMEOUT = 150

BOB_HZ = 1000
ALICE_HZ = 440  # the journey's microphone
QUIET = 0.1  # at most this share of blocks with the tone while held (the last packets in flight)


def both_hear(j, bob):
    blocks = j.sound.hear(bob.sink, ALICE_HZ)
    j.note(f"bob hears {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")
    blocks = j.sound.hear("speaker", BOB_HZ)
    j.note(f"the program plays {BOB_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")


def quiet(j, sink, hz, what):
    # Until the sound server's and the peer's buffers ran out, then 2 s of silence at that pitch.
    def silent():
        blocks = j.sound.tone_blocks(sink, hz, 2.0)
        return blocks if sum(blocks) <= QUIET * len(blocks) else None
    blocks = wait_until(silent, 15, f"{what} quiet while the call is held")
    j.note(f"{what}: {hz} Hz in {sum(blocks)}/{len(blocks)} blocks while held")


def reinvites(bob):
    return bob.output().count("call: got re-INVITE (SDP Offer)")


def bob_sends(bob):
    """baresip's last status line "audio=<sent>/<received> (bit/s)": the rate it sends at."""
    rates = re.findall(r"audio=(\d+)/(\d+) \(bit/s\)", bob.output())
    return int(rates[-1][0]) if rates else None


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    both_hear(j, bob)

    calls.press_on_panel(phone, "bob", "Hold")
    calls.panel_button(phone, "bob", "Resume")
    wait_until(lambda: reinvites(bob) == 1, 10, "baresip reporting the program's re-INVITE to hold")
    wait_until(lambda: bob_sends(bob) == 0, 10, "baresip sending nothing to the program that holds it")
    quiet(j, "speaker", BOB_HZ, "the program's speaker")
    # a=sendonly lets the stream go on, but a held party never hears the room.
    quiet(j, bob.sink, ALICE_HZ, "bob's speaker")

    calls.press_on_panel(phone, "bob", "Resume")
    calls.panel_button(phone, "bob", "Hold")
    wait_until(lambda: reinvites(bob) == 2, 10, "baresip reporting the program's re-INVITE to resume")
    wait_until(lambda: (bob_sends(bob) or 0) > 0, 10, "baresip sending again after the resume")
    both_hear(j, bob)

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
