"""During a call with bob (baresip), alice opens the call screen's chat from its Options menu and
picks an emoticon from the chat's Smileys picker by its name, the same picker as the conversation
screen's: the chat's field shows the emoticon's picture after what she typed, not its code, and
says it by name; the MESSAGE bob receives carries the code. With the keyboard alone the Smileys
button opens the picker again, its keys pick an emoticon into the field, and Esc closes it and
gives the focus back to the field; the call screen and its chat stay. The chat's bubbles show the
codes as their pictures and say them by name: her sent message, and bob's, whose markup stays as
he wrote it."""

from harness import calls
from harness.driver import settled
from harness.processes import wait_until
from journeys.message_emoticon import PICTURE, SENT, SPOKEN, TYPED, blue_pixels, pick_smile

TIMEOUT = 150

# bob's message: a code among markup, which is shown as written.
FROM_BOB = "<b>Hi</b> {smile}"
FROM_BOB_SPOKEN = "<b>Hi</b> smile"


def open_chat(phone):
    calls.options_entry(phone, "Messages")
    return phone.find("Message", role="text", timeout=10)


def field_focused(phone):
    focused = phone.focused()
    return focused is not None and (focused.name, focused.role) == ("Message", "text")


def face_pixels(j, control):
    """How many pixels of the control's box are the dark blue of a drawn emoticon's rim and shade:
    neither a sent bubble's lighter blue with its white letters nor a received one's grey with
    black letters."""
    x, y, w, h = control.extents()
    return sum(1 for r, g, b in j.desktop.pixels(x, y, w, h) if r < 60 and g < 130 and b > 130 and b - r > 90)


def bubble_with_picture(j, phone, spoken):
    """The chat's bubble that says `spoken`, with an emoticon's picture drawn in it: the codes of
    no bubble read as text."""
    cell = phone.find(spoken, role="table cell", timeout=10)
    settled(cell)
    codes = [c.name for c in phone.controls() if c.role == "table cell" and "{smile}" in c.name]
    assert not codes, f"bubbles read with their codes: {codes}"
    drawn = wait_until(lambda: face_pixels(j, cell) > 20 and face_pixels(j, cell), 5,
                       f"the emoticon's picture in the bubble {spoken!r} ({face_pixels(j, cell)} pixels)")
    j.note(f"the bubble {spoken!r} shows {drawn} pixels of the picture")
    return cell


def run(j):
    kamailio = j.kamailio
    # (bob's SIP trace shows the bodies he receives)
    bob = j.baresip("bob", contacts=[kamailio.uri("alice")], sip_trace=True)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)

    message = open_chat(phone)
    phone.type(message, TYPED)
    wait_until(lambda: message.text() == TYPED, 5, f"the chat's field showing {TYPED!r}")
    pick_smile(j, phone, message, before=blue_pixels(j, message))
    j.step("emoticon in the chat's field")

    phone.click(phone.find("Send", role="push button"))
    wait_until(lambda: SENT in bob.output(), 10, f"bob receiving {SENT!r}")
    j.step("sent with its code")

    # The keyboard alone: Smileys opens the picker, Esc closes it and the field has the focus.
    message = open_chat(phone)
    phone.press_focused("Smileys", role="push button")
    # (a picker opens on its emoji, with the key that changes to the emoticons)
    phone.find("Emoticons", role="push button", timeout=5)
    j.step("picker opened with the keyboard")
    phone.press_focused("Emoticons", role="push button")
    key = phone.find("smile", role="push button", timeout=5)
    phone.press_focused("smile", role="push button")
    wait_until(lambda: message.text() == PICTURE, 5, f"the key's pick in the field (shows {message.text()!r})")
    j.step("emoticon picked with the keyboard")
    phone.press("Escape")
    wait_until(lambda: "showing" not in key.states(), 5, "Esc closing the picker")
    wait_until(lambda: field_focused(phone), 5, f"the focus back on the chat's field (on {phone.focused()!r})")
    assert "showing" in phone.find("Calls", timeout=5).states(), "Esc on the picker left the call screen"
    assert "showing" in message.states(), "Esc on the picker closed the chat"
    j.step("picker closed with Esc")

    bubble_with_picture(j, phone, SPOKEN)
    j.step("sent bubble with its picture")
    bob.send_message(FROM_BOB)
    bubble_with_picture(j, phone, FROM_BOB_SPOKEN)
    j.step("bob's bubble with its picture")

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
