"""alice calls bob (baresip) and bob's process is killed during the call: no BYE ever comes, and
the screen shows that the call ended within the media time-out (30 s without a packet from bob,
with a few seconds' grace for the check that notices it)."""

import signal
import time

from harness import calls
from harness.processes import wait_until

TIMEOUT = 150

BOB_HZ = 1000
MEDIA_TIMEOUT = 30
GRACE = 8
ENDED = ("Ended by the other side", "Call failed", "Call ended", "Not answered")


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    j.sound.hear("speaker", BOB_HZ)
    calls.panel_button(phone, "bob", "Hold", timeout=10)

    bob.process.send_signal(signal.SIGKILL)
    bob.process.wait(10)
    killed = time.monotonic()
    j.step("bob killed")
    # The panel reads as ended (or, ended by the program itself, leaves the screen).
    def end_shown():
        texts = calls.panel_texts(phone, "bob")
        if not texts:
            return "(the panel left the screen)"
        return next((text for text in texts if text.startswith(ENDED)), None)
    ended = wait_until(end_shown, MEDIA_TIMEOUT + GRACE, "the screen showing the end of the call with bob")
    took = time.monotonic() - killed
    j.note(f"the screen shows {ended!r} {took:.1f} s after bob was killed")
    j.step("the end shown")
    assert took <= MEDIA_TIMEOUT + GRACE, took
    if ended.startswith("Call failed"):
        # Its code once, and the whole text on the panel, not cut at its edge.
        assert ended.count("(code") == 1, ended
        label = next(c for c in phone.controls(calls.panel(phone, "bob")) if c.description == ended)
        assert label.text() == ended, f"the panel shows {label.text()!r} of {ended!r}"
    assert phone.stop() == 0
