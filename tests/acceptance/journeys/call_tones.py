"""A call from the dial pad to bob (baresip, its microphone a 1 kHz tone; the program's a 440 Hz
one) with the built-in settings: over 20 s the program's speaker plays bob's tone and bob decodes
the program's, each at its true pitch (not 1.25 % off) in at least 95 % of the 100 ms blocks.

What bob hears is what he decoded (his WAV dump of the call), not his speaker: on a loaded machine
baresip's own 20 ms playback to the sound server runs dry now and then, which says nothing of what
the program sent."""

from harness.sound import blocks_text, pitch_blocks_of

TIMEOUT = 150

BOB_HZ = 1000
ALICE_HZ = 440  # the journey's microphone
SECONDS = 20
SHARE = 0.95
SETTLE = 2  # seconds of the call before the blocks count


def check_blocks(j, what, hz, blocks, share=SHARE):
    j.note(f"{what} {hz} Hz at its pitch in {sum(blocks)}/{len(blocks)} blocks: {blocks_text(blocks)}")
    assert len(blocks) >= SECONDS * 10 - 1, f"{what}: only {len(blocks)} blocks"
    assert sum(blocks) >= share * len(blocks), f"{what} {hz} Hz in {sum(blocks)}/{len(blocks)} blocks"


def speaker_at_pitch(j, hz, share=SHARE):
    """The program's speaker: `hz` once it starts, then SECONDS of it at its true pitch."""
    j.sound.hear("speaker", hz)
    check_blocks(j, "the program's speaker plays", hz, j.sound.pitch_blocks([("speaker", hz)], SECONDS)[0], share)


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    speaker_at_pitch(j, BOB_HZ)

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    samples, rate = bob.decoded()
    heard = samples[SETTLE * rate:(SETTLE + SECONDS) * rate]
    check_blocks(j, "bob decoded", ALICE_HZ, pitch_blocks_of(heard, rate, ALICE_HZ))
    assert phone.stop() == 0
