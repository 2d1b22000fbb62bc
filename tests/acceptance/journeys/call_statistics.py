"""The statistics of a call from its start: alice calls bob (baresip) from the dial pad with the
built-in settings; while the statistics screen was never opened, the in-call quality indicator (the
call screen's "Call statistics" button, tinted by the call's quality) tells a screen reader the
call's quality; opened after more than 20 s, the statistics screen shows the call's stream, its
quality line and a loss graph that holds the intervals since the call began, not only the time
since it was opened."""

import re
import time

from harness.processes import wait_until

TIMEOUT = 150

QUALITY_WORDS = ("Poor quality", "Good quality", "Excellent quality")
INTERVAL = 10  # seconds between two statistics answers


def run(j):
    bob = j.baresip("bob", tone_hz=1000)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    started = time.monotonic()
    calls = phone.find("Calls", timeout=10)

    def indicator():
        return next((c for c in phone.controls(calls) if c.role == "push button" and c.name == "Call statistics"),
                    None)
    # The first answer with received audio comes one interval into the call.
    # (before it, the button's description is its tool tip)
    def told():
        button = indicator()
        return button and button.description in QUALITY_WORDS and button.description
    quality = wait_until(told, 2 * INTERVAL + 10, "the quality indicator telling the call's quality")
    j.note(f"the quality indicator says {quality!r} after {time.monotonic() - started:.1f} s")
    j.step("quality shown")
    # A clean call on the loopback interface is no poor one.
    assert quality != "Poor quality", quality

    # Two whole intervals into the call before the screen opens.
    wait_until(lambda: time.monotonic() - started > 2 * INTERVAL + 1, 2 * INTERVAL + 5, "two intervals of the call")
    phone.click(indicator())
    graph = phone.find("packet loss 10s", timeout=10)
    j.step("statistics shown")
    described = graph.description
    j.note(f"the loss graph reads {described!r}")
    audio = re.search(r"Audio: ([0-9. ]+)", described)
    assert audio, described
    values = audio.group(1).split()
    # The series starts with a 0 and gains one value per answer: two answers at least before the
    # screen was opened (one while the call rang, one for each interval since).
    assert len(values) >= 3, f"the graph holds {len(values)} values: {described}"
    assert all(float(value) <= 0.05 for value in values), described
    # The call's stream: PCMU's payload type both ways (the rows the phone layout shows first).
    for row in ("media stream type = audio", "media direction = sendrecv", "sent payload type = 0",
                "received payload type = 0"):
        phone.wait_text(row, timeout=5)
    line = phone.wait_text("Quality: ", timeout=5)
    j.note(f"the quality line reads {line.text()!r}")
    assert line.text() != "Quality:", "the quality line is still empty"

    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
