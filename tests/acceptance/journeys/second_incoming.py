"""A call that rings while another is up, and one that rings after calls ended whose panels stay
open, each shows its own Answer and Decline at once and is answered from its own panel.

alice calls bob (baresip, 700 Hz); carol (linphonec, 1 kHz) calls alice: carol's panel shows
Answer and Decline without being touched; Answer there puts bob on hold and connects carol, who
hears alice's tone. carol hangs up and so does bob: both panels stay open with their own ended
state. carol calls again: her Answer shows again, and answers."""

from harness import calls
from harness.processes import wait_until
from journeys.hold_resume import bob_sends, reinvites

TIMEOUT = 170

BOB_HZ = 700
CAROL_HZ = 1000
ALICE_HZ = 440  # the journey's microphone


def ring_and_answer(j, phone, carol):
    carol.send(f"call {j.kamailio.uri('alice')}")
    calls.panel_button(phone, "carol", "Decline", timeout=15)
    answer = calls.panel_button(phone, "carol", "Answer", timeout=5)
    j.step("carol ringing")
    phone.click(answer)
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    calls.panel_button(phone, "carol", "Hold", timeout=10)
    j.step("carol answered")
    blocks = j.sound.hear(carol.sink, ALICE_HZ)
    j.note(f"carol hears {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")


def call_with_bob(j):
    """bob and carol registered; alice in a call with bob. (bob, carol, the program)"""
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    phone = j.alice_set_up(bob, carol)
    j.call_baresip(phone, bob)
    calls.panel_button(phone, "bob", "Hold", timeout=10)
    return bob, carol, phone


def run(j):
    bob, carol, phone = call_with_bob(j)
    ring_and_answer(j, phone, carol)
    # Answering carol held bob's call (baresip answers the hold by sending nothing).
    wait_until(lambda: reinvites(bob) == 1 and bob_sends(bob) == 0, 10, "bob's call held by the answer to carol")

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    calls.wait_panel_text(phone, "carol", "Ended by the other side", timeout=10)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    calls.panel(phone, "bob", timeout=5)
    calls.panel(phone, "carol", timeout=5)
    j.step("both ended, both panels open")

    ring_and_answer(j, phone, carol)
    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    assert phone.stop() == 0
