"""The program ends cleanly while its stack is busy: bob (baresip) calls alice and, while the call
rings (the ringtone playing, the stack logging each SIP message), the desktop logs out (SIGTERM).
The program stops the ringtone and its media thread before it ends, ends with status 0 and
no sanitizer report, and bob's call ends."""

from harness import calls

TIMEOUT = 120


def run(j):
    bob, phone = calls.bob_rings(j)
    j.step("ringing")
    assert phone.stop() == 0
    bob.wait_event("CALL_CLOSED", timeout=15)
    # The ringtone's media thread ended with the program, not after it.
    assert "All sounds stopped" in phone.log(), "the ringtone was not stopped before the program ended"
