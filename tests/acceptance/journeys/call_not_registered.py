"""Pressing Call while the account is not registered (its server does not answer) shows the
alert that says so, and its button dismisses it."""

from harness.processes import wait_until
from harness.sip import free_port

TIMEOUT = 120


def run(j):
    phone = j.softphone().start()
    # A server nobody answers on: the account stays not registered.
    phone.set_up_account(f"127.0.0.1:{free_port()}", "alice", "alice-secret")
    phone.wait_text("not registered", timeout=20)
    phone.call_from_dial_pad("bob")
    alert = phone.wait_text("isn't registered", timeout=10)
    j.step("alert shown")
    j.note(f"alert: {alert.name or alert.text()!r}")
    # (the alert's buttons are stripes of the widget kit: found by name, pressed with the mouse)
    phone.mouse_click(phone.find("OK", timeout=5))
    wait_until(lambda: not [c for c in phone.all_controls() if "isn't registered" in c.name + c.text()], 5,
               "the alert dismissed")
    assert phone.stop() == 0
