"""alice calls bob (baresip, a 1 kHz tone) and records the call with its panel's Record On
button, then stops with Record Off: the data root's Documents holds one "recording_<start
time>.wav" of about that length in which both tones, bob's 1 kHz and the program's own 440 Hz,
stand at their true pitch."""

import os
import re
import time
import wave

from harness import calls
from harness.processes import wait_until
from harness.sound import blocks_text

TIMEOUT = 150

BOB_HZ = 1000
ALICE_HZ = 440  # the journey's microphone
SECONDS = 8
SHARE = 0.9
NAME = re.compile(r"^recording_\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}(_\d+)?\.wav$")


def read_wav(path):
    with wave.open(path) as recording:
        assert recording.getsampwidth() == 2, f"{path}: {recording.getsampwidth()} bytes a sample"
        channels = recording.getnchannels()
        samples = memoryview(recording.readframes(recording.getnframes())).cast("h")
        rate = recording.getframerate()
    # The first channel is enough: a stereo recording holds the same mix, or one side each, and
    # each side is checked on its own below when there are two.
    return [samples[c::channels] for c in range(channels)], rate


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    j.sound.hear("speaker", BOB_HZ)
    documents = os.path.join(phone.home, "Documents")

    calls.press_on_panel(phone, "bob", "Record On")
    calls.panel_button(phone, "bob", "Record Off")
    started = time.monotonic()
    # The recording's file is there once it runs; it is complete once stopped.
    wait_until(lambda: os.path.isdir(documents) and [n for n in os.listdir(documents) if n.endswith(".wav")], 10,
               "a recording in Documents")
    wait_until(lambda: time.monotonic() - started >= SECONDS, SECONDS + 5, "the recording running its time")
    calls.press_on_panel(phone, "bob", "Record Off")
    calls.panel_button(phone, "bob", "Record On")
    recorded = time.monotonic() - started

    names = [n for n in os.listdir(documents) if n.endswith(".wav")]
    assert len(names) == 1 and NAME.match(names[0]), names
    path = os.path.join(documents, names[0])
    wait_until(lambda: _complete(path), 10, f"{names[0]} complete")
    channels, rate = read_wav(path)
    length = len(channels[0]) / rate
    j.note(f"{names[0]}: {len(channels)} channel(s) at {rate} Hz, {length:.1f} s of {recorded:.1f} s recorded")
    assert abs(length - recorded) <= 2.0, (length, recorded)

    # Both tones, each at its pitch, over the recording after its first second (the
    # announcement sound plays at its start).
    for hz, other in ((BOB_HZ, ALICE_HZ), (ALICE_HZ, BOB_HZ)):
        best = max((calls.mix_blocks(samples[rate:], rate, hz, [other]) for samples in channels), key=sum)
        j.note(f"{hz} Hz at its pitch in {sum(best)}/{len(best)} blocks: {blocks_text(best)}")
        assert sum(best) >= SHARE * len(best), f"{hz} Hz in {sum(best)}/{len(best)} blocks of the recording"

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0


def _complete(path):
    try:
        with wave.open(path) as recording:
            return recording.getnframes() > 0
    except (wave.Error, EOFError, OSError):
        return False
