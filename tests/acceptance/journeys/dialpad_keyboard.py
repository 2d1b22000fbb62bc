"""A call with the keyboard alone: on the dial pad alice types bob's number and presses Enter; the
call reaches baresip, which answers. On the call screen the key pad takes typed keys, and Esc closes it and the Options menu, then goes back to the pages, where the
"Back To Calls" button shows; Tab and Space on it bring the call screen back; Tab to End call
and Space end the call at both ends. The call screen's accessibility tree is walked while the call
rings out, once it is up, held, with the key pad open and with the Options menu open: every control
has a role, every control a user acts on a name, nothing outside the window is reported as
showing, and every text and control reads at AA contrast. With the key pad open the call's panel
under its veil is neither read nor reached with Tab, and End call is. The dial pad page and the top bar under
the call screen report themselves not showing and Tab does not reach them, nor the call screen's
bottom bar before it slides in; back on the pages they show and take the focus again. The call's row on the Recent page opens its details with the row's Details button; the
top bar's Back leaves them."""

from harness import calls as call_screen
from harness.processes import wait_until
from journeys.every_screen import Screens, leave_with_back, on_window, shows

TIMEOUT = 150


def run(j):
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)

    # The dial pad page, chosen with the keyboard, and Tab on to its number.
    phone.press_focused("Dialpad", role="check box")
    field = phone.tab_to("Number", role="text")
    for character in bob.user:
        phone.key_sym(ord(character))
    wait_until(lambda: field.text() == bob.user, 5, f"the number showing {bob.user!r} (shows {field.text()!r})")
    j.step("number typed")
    # What the call screen will cover: the dial pad page and the top bar.
    covered = [field, phone.find("Call", role="push button", timeout=5), phone.find("Recent", role="check box")]
    phone.press("Enter")
    bob.wait_event("CALL_INCOMING", timeout=15)
    j.note("Enter placed the call")
    # The call screen's tree in each of its states, each at AA contrast; its pictures are kept.
    tree = Screens(j, phone)
    calls = phone.find("Calls", timeout=10)
    tree.check("call screen ringing out")
    covered_out_of_reach(phone, covered, "ringing out")
    bob.answer()
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    j.step("call up")
    tree.check("call screen in call")
    covered_out_of_reach(phone, covered, "in call")
    call_screen.press_on_panel(phone, bob.user, "Hold")
    call_screen.panel_button(phone, bob.user, "Resume")
    tree.check("call screen on hold")
    call_screen.press_on_panel(phone, bob.user, "Resume")
    hold = call_screen.panel_button(phone, bob.user, "Hold")

    # The in-call key pad, opened with the keyboard, takes typed keys and closes on Esc.
    phone.press_focused("Dialpad", role="push button")
    pad = phone.find("Key pad", timeout=5)
    shown = phone.find("Keys sent", timeout=5)
    for count, character in enumerate("1#", 1):
        phone.key_sym(ord(character))
        wait_until(lambda: shown.description == "1#"[:count], 10,
                   f"the pad showing {'1#'[:count]!r} (shows {shown.description!r})")
    j.step("keys typed on the key pad")
    tree.check("call screen key pad")
    # The pad veils the call's panel; the bottom bar stays over the veil, End call in sight and at
    # hand.
    covered_out_of_reach(phone, [hold], "key pad open")
    phone.tab_to("End call", role="push button")
    for character in "1#":
        event = bob.wait_event("CALL_DTMF_START", timeout=10)
        assert event.get("param") == character, f"baresip's key event {event}, expected {character!r}"
    phone.press("Escape")
    wait_until(lambda: "showing" not in pad.states(), 5, "Esc closing the key pad")
    assert "showing" in calls.states(), "Esc on the key pad left the call screen"

    # The Options menu, opened with the keyboard, closes on Esc; the call screen stays.
    phone.press_focused("Options", role="push button")
    transfer = phone.find("Transfer call", role="push button", timeout=5)
    j.step("options open")
    tree.check("call screen options")
    phone.press("Escape")
    wait_until(lambda: "showing" not in transfer.states(), 5, "Esc closing the Options menu")
    assert "showing" in calls.states(), "Esc on the Options menu left the call screen"

    # Esc with nothing open over the call: back to the pages, and the way back to the call.
    phone.press("Escape")
    wait_until(lambda: "showing" not in calls.states(), 5, "the call screen gone for the pages")
    phone.find("Dialpad", role="check box", timeout=5)
    phone.find("Back To Calls", role="push button", timeout=5)
    j.step("pages during the call")
    # Uncovered, the page and the bar are read and reached again.
    wait_until(lambda: all("showing" in c.states() for c in covered), 5, "the uncovered controls showing again")
    phone.tab_to("Recent", role="check box")
    phone.press_focused("Back To Calls", role="push button")
    calls = phone.find("Calls", timeout=5)
    wait_until(lambda: not [c for c in phone.all_controls() if c.name == "Back To Calls"], 5,
               "the back-to-call button gone with the call screen back")
    j.step("back on the call")

    phone.press_focused("End call", role="push button")
    bob.wait_event("CALL_CLOSED", timeout=15)
    j.step("call ended")

    # The call's row on the Recent page names bob as a person reads him: no URI parameters, no
    # angle brackets; the page passes the every-screen checks with the row on it.
    phone.press_focused("Recent", role="check box")
    wait_until(lambda: "checked" in phone.find("Recent", role="check box").states(), 5, "the Recent page shown")
    phone.find(bob.user, timeout=10, exact=False)
    shown = [f"{c.name} {c.text()}" for c in phone.all_controls() if bob.user in c.name or bob.user in c.text()]
    assert not [n for n in shown if ";" in n or "<" in n or ">" in n], f"the Recent row shows {shown}"
    screens = Screens(j, phone)
    screens.check("Recent with the call")
    # The row's Details button (a control of its own inside the row) opens the call's details
    # inside the page; the top bar's Back leaves them.
    phone.click(phone.find("Details", role="push button", timeout=5))
    phone.find("Back", role="push button", timeout=5)
    screens.check("Recent call details")
    leave_with_back(phone, lambda: shows(phone, "Details", "push button") and not shows(phone, "Back", "push button"),
                    "the call's details")
    tree.assert_legible()
    screens.assert_legible()
    assert phone.stop() == 0


def covered_out_of_reach(phone, covered, state):
    """The controls under the call screen report not showing, and Tab goes round the call screen's
    own controls, every one of them in sight, never onto a covered control or one waiting outside
    the window (the bottom bar before it slides in)."""
    wait_until(lambda: not [c for c in covered if "showing" in c.states()], 5,
               f"{state}: the covered controls no longer showing ({[(c, c.states()) for c in covered]})")
    covered_places = {place(c) for c in covered}
    seen = []
    now = phone.focused()
    for _ in range(30):
        before = place(now) if now else None
        phone.press("Tab")
        # (a control the keys reach that is not showing is never found focused: the wait fails)
        now = wait_until(lambda: (lambda c: c if c and place(c) != before else None)(phone.focused()), 5,
                         f"{state}: Tab moving the focus on from {before} to a control in sight")
        assert on_window(phone, now), f"{state}: Tab reached {now!r} outside the window"
        assert place(now) not in covered_places, f"{state}: Tab reached the covered {now!r}"
        if place(now) in seen:
            return
        seen.append(place(now))
    raise AssertionError(f"{state}: Tab never came round the call screen: {seen}")


def place(control):
    try:
        return (control.role, control.name, tuple(control.extents()))
    except Exception:  # gone with its screen
        return None
