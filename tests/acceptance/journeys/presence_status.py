"""Presence as a user meets it with the built-in settings, through Kamailio's presence server:
alice set up through the screens is seen online by carol (linphonec, `friend add`) before she
chose any status, never offline, and her own profile header says online too; she then picks
"away" with a note on the profile page, her header says away, and carol sees her away."""

import re

from harness.driver import _pyatspi, settled
from harness.processes import wait_until

TIMEOUT = 150
NOTE = "at lunch"


def run(j):
    kamailio = j.kamailio_with_presence()
    carol = j.linphonec("carol")
    phone = j.alice_set_up(carol)

    # Before alice's first publication the server knows nothing of her, which a watcher shows as
    # offline: carol starts watching once the server holds what alice published at start.
    # (every request is challenged first: the second PUBLISH is the one the server takes)
    wait_until(lambda: len(kamailio.trace("PUBLISH")) >= 2, 20, "alice publishing at start")
    j.step("carol watches alice")
    carol.send('friend add "alice" sip:alice@127.0.0.1')
    shown = carol.wait_output(r"Friend [^\n]*alice[^\n]* is (\w[\w ]*)", timeout=20)
    j.note(f"carol shows at start: {shown.group(0)!r}")
    assert shown.group(1).strip() == "Online", shown.group(0)

    open_profile(j, phone)
    j.step("profile page")
    # Her own header says what her watchers see: online, though she chose nothing yet.
    own_dot_says(phone, "online")
    tap_header_beside_avatar(phone)
    j.step("presence chooser")
    # The chooser grows into place: pressed where it came to rest, as a user's pointer would.
    away = phone.find("away", timeout=10)
    settled(away)
    phone.click(away)
    note = phone.find("Set status message", role="text", timeout=10)
    phone.type(note, NOTE)
    wait_until(lambda: note.text() == NOTE, 5, f"the note showing {NOTE!r}")
    accepts = [c for c in phone.all_controls() if c.name == "Accept" and c.role == "push button"]
    settled(accepts[-1])
    phone.click(accepts[-1])
    j.step("away chosen")

    own_dot_says(phone, "away")
    shown = carol.wait_output(r"Friend [^\n]*alice[^\n]* is (\w[\w ]*)", timeout=20)
    j.note(f"carol shows after the choice: {shown.group(0)!r}")
    assert shown.group(1).strip() == "Away", shown.group(0)
    # The server's entry was modified in place: no removal went out between the two states.
    removals = [line for line in kamailio.trace("PUBLISH") if "expires=0" in line]
    assert not removals, removals
    assert phone.stop() == 0


def own_dot_says(phone, status):
    """The profile header's presence dot describes `status` to a screen reader."""
    def says():
        return [c.description for c in phone.all_controls() if c.name == "Presence"]
    wait_until(lambda: status in says(), 10, f"alice's own dot saying {status!r} (says {says()})")


def open_profile(j, phone):
    """The profile page: More, its Account row, and More again to fold the menu away, each once
    the page has come to rest (a press while it slides may land on the wrong thing)."""
    def menu_open():
        return [c for c in phone.all_controls() if c.name == "Account" and c.role == "list item"]
    more = phone.find("More", timeout=10)
    phone.click(more)
    row = phone.find("Account", role="list item", timeout=10)
    settled(row)
    phone.click(row)
    j.step("account row chosen")
    page_at_rest(phone)
    if menu_open():
        phone.click(phone.find("More", timeout=10))
    wait_until(lambda: not menu_open(), 10, "the menu folded away")
    page_at_rest(phone)


def page_at_rest(phone):
    """Waits until the page (its top bar's More button, found afresh each time, as the page may
    be rebuilt meanwhile) stays where it is for a fifth of a second."""
    last = [None]

    def resting():
        try:
            now = phone.find("More", timeout=5).extents()
        except Exception:  # the control went with its page between the finding and the reading
            return False
        rested, last[0] = now == last[0], now
        return rested
    wait_until(resting, 10, "the page at rest", interval=0.2)


def tap_header_beside_avatar(phone):
    """A tap on the profile header right of the avatar, where its status shows: it opens the
    presence chooser."""
    def place():
        # The More menu, folded under the page, keeps a header of its own at the window's top:
        # the page's header is the lower one.
        try:
            places = [c.extents() for c in phone.all_controls() if c.name == "Avatar"]
        except NotImplementedError:  # the header was rebuilt while it was read
            return None
        return max(places, key=lambda extents: extents[1]) if places else None
    x, y, width, height = wait_until(place, 10, "the avatar's place")
    _pyatspi().Registry.generateMouseEvent(x + width + 80, y + height // 2, "b1c")
