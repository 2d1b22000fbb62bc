"""SDES-SRTP with baresip (its "srtp-mand" media encryption) over plain UDP, both ways: bob calls
alice and the call is answered on the incoming panel, then alice calls bob from the dial pad. In
each call the program's speaker plays bob's tone and bob decodes the program's, each at its true
pitch; the capture of the loopback interface shows every RTP packet protected with a key of the
call's SDP and no tone in clear."""

from harness.sound import blocks_text, pitch_blocks_of
from journeys.encrypted_calls import (ALICE_HZ, SECONDS, SHARE, check_capture, speaker_hears, start_capture,
                                      use_encrypted_settings)

TIMEOUT = 200

BOB_HZ = 1000
SETTLE = 2  # seconds of the call before bob's decoded blocks count


def bob_decoded_alice(j, bob):
    samples, rate = bob.decoded()
    heard = samples[SETTLE * rate:(SETTLE + SECONDS) * rate]
    blocks = pitch_blocks_of(heard, rate, ALICE_HZ)
    j.note(f"bob decoded {ALICE_HZ} Hz at its pitch in {sum(blocks)}/{len(blocks)}: {blocks_text(blocks)}")
    assert len(blocks) >= SECONDS * 10 - 1, f"bob decoded only {len(blocks)} blocks"
    assert sum(blocks) >= SHARE * len(blocks), f"bob decoded {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)}"


def run(j):
    use_encrypted_settings(j)
    capture = start_capture(j)
    bob = j.baresip("bob", tone_hz=BOB_HZ, media_encryption="srtp-mand")
    phone = j.alice_set_up(bob)

    bob.dial(j.kamailio.uri("alice"))
    answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    j.step("call up")
    speaker_hears(j, BOB_HZ)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    phone.wait_text("Ended by the other side", timeout=10)
    bob_decoded_alice(j, bob)

    j.call_baresip(phone, bob)
    speaker_hears(j, BOB_HZ)
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    bob_decoded_alice(j, bob)

    check_capture(j, capture, "sdes", (ALICE_HZ, BOB_HZ), calls=2)
    assert phone.stop() == 0
