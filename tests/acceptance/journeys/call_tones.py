"""A call from the dial pad to bob (baresip, its microphone a 1 kHz tone; the program's a 440 Hz
one) with the built-in settings: for 20 s bob hears the program's tone and the program's speaker
plays bob's, each at its true pitch (not 1.25 % off) in at least 95 % of the 100 ms blocks."""

from harness.sound import blocks_text

TIMEOUT = 150

BOB_HZ = 1000
ALICE_HZ = 440  # the journey's microphone
SECONDS = 20
SHARE = 0.95


def hear_both_at_pitch(j, far_sink, far_hears_hz, speaker_hz, seconds=SECONDS, share=SHARE):
    """Each way's tone once it starts, then `seconds` of both at once at their true pitch."""
    j.sound.hear(far_sink, far_hears_hz)
    j.sound.hear("speaker", speaker_hz)
    far, near = j.sound.pitch_blocks([(far_sink, far_hears_hz), ("speaker", speaker_hz)], seconds)
    j.note(f"far end hears {far_hears_hz} Hz at pitch in {sum(far)}/{len(far)} blocks: {blocks_text(far)}")
    j.note(f"the speaker plays {speaker_hz} Hz at pitch in {sum(near)}/{len(near)} blocks: {blocks_text(near)}")
    assert sum(far) >= share * len(far), f"the far end heard the program's tone in {sum(far)}/{len(far)} blocks"
    assert sum(near) >= share * len(near), f"the speaker played the far end's tone in {sum(near)}/{len(near)} blocks"


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice("bob")
    j.call_baresip(phone, bob)
    hear_both_at_pitch(j, bob.sink, ALICE_HZ, BOB_HZ)

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
