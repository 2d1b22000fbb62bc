"""A destination too long for a call, typed on the dial pad, is refused with a message the user
sees, whose OK dismisses it; nothing reaches the server, so no other address (the destination cut
to what a call takes) is dialled, and the dial pad still calls."""

from harness.processes import wait_until

TIMEOUT = 150

REFUSED = "too long to be dialled"


def run(j):
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    kamailio = j.kamailio
    # With "sip:" and "@127.0.0.1" around it, 250 digits are more than the 255 bytes a call takes.
    phone.call_from_dial_pad("1" * 250)
    alert = phone.wait_text(REFUSED, timeout=10)
    j.step("refused")
    j.note(f"alert: {alert.name or alert.text()!r}")
    phone.mouse_click(phone.find("OK", timeout=5))
    wait_until(lambda: not [c for c in phone.all_controls() if REFUSED in c.name + c.text()], 5, "the alert dismissed")
    assert not kamailio.trace("INVITE"), "an INVITE went out for the refused destination"

    # The next call from the dial pad goes out as usual.
    field = phone.find("Number", role="text", timeout=10)
    phone.replace_text(field, "")
    phone.call_from_dial_pad("bob")
    bob.wait_event("CALL_INCOMING", timeout=15)
    j.step("the next call rings")
    invites = kamailio.trace("INVITE")
    assert invites and "ruri=sip:bob@127.0.0.1" in invites[0], invites
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
