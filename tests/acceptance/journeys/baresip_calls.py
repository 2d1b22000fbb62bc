"""Calls between the program (alice) and baresip (bob) both ways, with the sound checked each way:
bob calls alice and the call is answered on the incoming panel, then alice calls bob from the dial
pad. What the journeys about a call's media with baresip share."""

from harness import calls as call_screen
from harness.sound import blocks_text, pitch_blocks_of
from journeys.encrypted_calls import ALICE_HZ, SECONDS, SHARE, speaker_hears

SETTLE = 2  # seconds of the call before bob's decoded blocks count


def bob_decoded_alice(j, bob):
    """bob decoded the program's tone at its pitch in SHARE of SECONDS of blocks of its last call."""
    samples, rate = bob.decoded()
    heard = samples[SETTLE * rate:(SETTLE + SECONDS) * rate]
    blocks = pitch_blocks_of(heard, rate, ALICE_HZ)
    j.note(f"bob decoded {ALICE_HZ} Hz at its pitch in {sum(blocks)}/{len(blocks)}: {blocks_text(blocks)}")
    assert len(blocks) >= SECONDS * 10 - 1, f"bob decoded only {len(blocks)} blocks"
    assert sum(blocks) >= SHARE * len(blocks), f"bob decoded {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)}"


def calls_both_ways(j, phone, bob, bob_hz):
    """bob calls alice, then alice calls bob; in each the program's speaker plays bob's tone
    (`bob_hz`) and bob decodes the program's, each at its true pitch."""
    bob.dial(j.kamailio.uri("alice"))
    answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    j.step("call up")
    speaker_hears(j, bob_hz)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    # The ended call's panel covers the window until it is closed, as a user closes it.
    call_screen.close_ended_call(phone)
    bob_decoded_alice(j, bob)

    j.call_baresip(phone, bob)
    speaker_hears(j, bob_hz)
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    bob_decoded_alice(j, bob)
