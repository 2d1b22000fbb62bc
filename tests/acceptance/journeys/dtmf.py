"""Key tones with the built-in settings: alice calls bob (baresip) from the dial pad, opens the
in-call key pad and presses 0-9, * and #; each key reaches baresip once, as an RFC 2833 telephone
event (no SIP INFO), and the pad shows the keys that went out."""

import re

from harness.processes import wait_until

TIMEOUT = 150

KEYS = "0123456789*#"


def key_named(character, controls):
    """The pad's key of `character`: its accessible name is the character, then its letters."""
    for control in controls:
        if control.role == "push button" and (control.name == character or
                                              control.name.startswith(character + " ")):
            return control
    raise AssertionError(f"no key {character!r} on the key pad: {[c.name for c in controls]}")


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)

    # The call screen's own "Dialpad" button (the main window's page of that name is behind it).
    calls = phone.find("Calls", timeout=10)
    wait_until(lambda: [c for c in phone.controls(calls) if c.name == "Dialpad" and c.role == "push button"
                        and "enabled" in c.states()], 10, "the call screen's Dialpad button enabled")
    phone.click([c for c in phone.controls(calls) if c.name == "Dialpad" and c.role == "push button"][0])
    pad = phone.find("Key pad", timeout=10)
    j.step("key pad open")
    shown = phone.find("Keys sent", timeout=5)
    for count, character in enumerate(KEYS, 1):
        phone.click(key_named(character, phone.controls(pad)))
        # One key at a time: each shows once it went out, before the next is pressed.
        wait_until(lambda: shown.description == KEYS[:count], 10,
                   f"the pad showing {KEYS[:count]!r} (shows {shown.description!r})")
    j.step("keys pressed")

    def events_received():
        return re.findall(r"received event: '(.)' \(end=0\)", bob.output())
    wait_until(lambda: len(events_received()) >= len(KEYS), 15,
               f"baresip receiving {len(KEYS)} telephone events")
    received = "".join(events_received())
    j.note(f"baresip received the telephone events {received!r}")
    assert received == KEYS, f"baresip received {received!r}, not {KEYS!r}"
    for character in KEYS:
        event = bob.wait_event("CALL_DTMF_START", timeout=5)
        assert event.get("param") == character, f"baresip's DTMF event {event}, expected {character!r}"
    assert "received DTMF" not in bob.output(), "a key also went as SIP INFO"
    assert not kamailio.trace("INFO"), kamailio.trace("INFO")

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
