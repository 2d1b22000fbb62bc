"""A call from the dial pad to bob (baresip, a 1 kHz tone) while the program's microphone is
PulseAudio's sine source, which hands its samples out in bursts of a second or more: the program
still plays bob's tone at its true pitch, and bob still decodes the program's 440 Hz tone, each in
at least 90 % of the 100 ms blocks over 20 s."""

from harness.sound import pitch_blocks_of
from journeys.call_tones import ALICE_HZ, SECONDS, SETTLE, check_blocks, speaker_at_pitch

TIMEOUT = 150

BOB_HZ = 1000
SHARE = 0.90


def run(j):
    j.sound_with_bursty_microphone()
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    speaker_at_pitch(j, BOB_HZ, SHARE)

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    samples, rate = bob.decoded()
    heard = samples[SETTLE * rate:(SETTLE + SECONDS) * rate]
    check_blocks(j, "bob decoded", ALICE_HZ, pitch_blocks_of(heard, rate, ALICE_HZ), SHARE)
    assert phone.stop() == 0
