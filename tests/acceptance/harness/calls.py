"""Verbs of the call screen for journeys with more than one call: a call's own panel and its
buttons, the Options menu's entries, a contact added through the screens, and tones heard
together in a mix."""

from .processes import wait_until


def panel(phone, peer, timeout=10):
    """The showing panel of the call with `peer` (its accessible name "Call with <peer>...")."""
    return phone.find(f"Call with {peer}", timeout=timeout, exact=False)


def panel_button(phone, peer, name, timeout=10):
    """Waits until the panel of the call with `peer` shows an enabled push button `name` (the
    panel's own, not the bottom bar's) and gives it."""
    def shown():
        try:
            call = panel(phone, peer, timeout=0)
        except AssertionError:
            return None
        for control in phone.controls(call):
            if control.role == "push button" and control.name == name and "enabled" in control.states():
                return control
        return None
    return wait_until(shown, timeout, f"the button {name!r} on the panel of the call with {peer}")


def press_on_panel(phone, peer, name, timeout=10):
    phone.click(panel_button(phone, peer, name, timeout))
    phone.journey.step(f"{name} on the call with {peer}")


def panel_state(phone, peer):
    """The state text of the call with `peer` as a screen reader reads it (the whole text, also
    when the panel shows it shortened)."""
    texts = []
    for control in phone.controls(panel(phone, peer, timeout=5)):
        if control.role == "label":
            texts.append(control.description or control.text())
    return texts


def wait_panel_text(phone, peer, text, timeout=10):
    """Waits until a label of the call with `peer` reads `text` (in whole, as described)."""
    return wait_until(lambda: any(text in shown for shown in panel_texts(phone, peer)), timeout,
                      f"{text!r} on the panel of the call with {peer}")


def panel_texts(phone, peer):
    """The panel's texts (`panel_state`), or none once the panel has left the screen."""
    try:
        return panel_state(phone, peer)
    except AssertionError:
        return []


def options_entry(phone, name, timeout=10):
    """Opens the call screen's Options menu and presses its entry `name` ("Transfer call", ...)."""
    calls = phone.find("Calls", timeout=timeout)
    phone.click(bar_button(phone, "Options", timeout))
    entry = wait_until(lambda: [c for c in phone.controls(calls) if c.name == name and c.role == "push button"
                                and "enabled" in c.states()], timeout, f"{name!r} in the Options menu")[0]
    phone.journey.step(f"Options, {name}")
    phone.click(entry)


def bar_button(phone, name, timeout=10):
    """An enabled push button `name` of the call screen ("Conference", "Options", ...)."""
    calls = phone.find("Calls", timeout=timeout)
    return wait_until(lambda: next((c for c in phone.controls(calls) if c.role == "push button" and c.name == name
                                    and "enabled" in c.states()), None), timeout, f"the call screen's {name!r} button")


def tone_in_mix(block, hz, others, rate):
    """`hz` stands in a block that may also hold the tones `others`: far above probes between and
    around them, and above itself 1.25 % off (its true pitch)."""
    from .sound import goertzel_power
    if len(block) == 0:
        return False
    target = goertzel_power(block, hz, rate)
    probes = [f for f in (300, 620, 800, 1300, 1700, 2200) if all(abs(f - t) > 120 for t in (hz, *others))]
    if not all(target > 20 * goertzel_power(block, f, rate) for f in probes):
        return False
    return all(target > goertzel_power(block, hz * factor, rate) for factor in (1.0125, 0.9875))


def mix_blocks(samples, rate, hz, others):
    """For each 100 ms block: whether `hz` stands there beside `others` (see `tone_in_mix`)."""
    block = rate // 10
    return [tone_in_mix(samples[i:i + block], hz, others, rate) for i in range(0, len(samples) - block + 1, block)]


def hear_mix(sound, sink, tones, seconds=2.0, share=0.6, within=20.0):
    """Waits until each of `tones` is heard on `sink` at once, each in at least `share` of the
    100 ms blocks of a `seconds` recording; {hz: blocks} of the last recording."""
    import time
    from .sound import RATE
    deadline = time.monotonic() + within
    while True:
        samples = sound.record(sink, seconds)
        heard = {hz: mix_blocks(samples, RATE, hz, [t for t in tones if t != hz]) for hz in tones}
        if all(sum(blocks) >= share * len(blocks) for blocks in heard.values()):
            return heard
        if time.monotonic() >= deadline:
            raise AssertionError(f"{tones} not all heard on {sink}: " + ", ".join(
                f"{hz} Hz {''.join('+' if b else '.' for b in blocks)}" for hz, blocks in heard.items()))


def _after_label(phone, label, role, then=None):
    """The first control of `role` after the label `label` in the window's order (a row's control
    that has no name of its own: the contact editor's "+" and fields); with `then`, only one that
    the control named `then` directly follows."""
    controls = phone.controls()
    for index, control in enumerate(controls):
        if control.role != "label" or control.name != label:
            continue
        for at in range(index + 1, len(controls)):
            if controls[at].role != role:
                continue
            if then is None or (at + 1 < len(controls) and controls[at + 1].name == then):
                return controls[at]
    return None


def add_contact(phone, first_name, sip_address, timeout=10):
    """Adds a contact through the Contacts page: New, the first name, a SIP address (the SIP
    row's "+", then its new field), Save."""
    phone.open_page("Contacts", timeout=timeout)
    phone.click(phone.find("New", role="push button", timeout=timeout))
    phone.type(phone.find("First name", role="text", timeout=timeout), first_name)
    phone.click(wait_until(lambda: _after_label(phone, "SIP", "push button"), timeout, "the SIP row's +"))
    # The new field stands in a row of its own with its remove and move buttons.
    field = wait_until(lambda: _after_label(phone, "SIP", "text", then="Delete"), timeout, "the contact's SIP field")
    phone.type(field, sip_address)
    wait_until(lambda: field.text() == sip_address, 5, f"the SIP field showing {sip_address!r}")
    phone.journey.step(f"contact {first_name}")
    phone.click(phone.find("Save", role="push button", timeout=timeout))
    phone.find(first_name, role="list item", timeout=timeout, exact=False)


def close_ended_call(phone, timeout=10):
    """Closes the panel of a call the far end ended, once it says so, and waits until the call
    screen has shrunk away over the main window."""
    phone.wait_text("Ended by the other side", timeout=timeout)
    phone.click(phone.find("Close", role="push button"))
    wait_until(lambda: not [c for c in phone.all_controls() if c.name.startswith("Call with")], timeout,
               "the call screen gone")


def bob_rings(j):
    """alice set up and bob (baresip) registered; bob calls alice and his panel shows Answer.
    (bob, the program)"""
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    bob.dial(j.kamailio.uri("alice"))
    panel_button(phone, "bob", "Answer", timeout=15)
    return bob, phone
