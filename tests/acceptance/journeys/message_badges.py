"""Unread messages as a user meets them with the built-in settings: bob (baresip) writes to alice,
who is on another page; the top bar's Messages button shows the badge 1 and the Messages list's row
for bob says 1 unread; opening bob's conversation clears both."""

import re

from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 150
FROM_BOB = "Grüße 😀 привет, unread"


def badge_of(control):
    """The count a badge adds to a control's description for screen readers; "" without one."""
    return control.description if control.description.isdigit() else ""


def unread_of(row):
    """The unread count a conversations row names first in its description; "" without one."""
    found = re.match(r"(\d+) unread", row.description)
    return found.group(1) if found else ""


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob", contacts=[kamailio.uri("alice")])
    phone = j.alice_set_up(bob)
    messages = phone.find("Messages", role="check box")
    assert badge_of(messages) == "", f"a Messages badge before any message ({messages.description!r})"

    phone.open_page("Dialpad")
    bob.send_message(FROM_BOB)
    wait_until(lambda: badge_of(messages) == "1", 15,
               f"the top bar's Messages badge 1 (shows {messages.description!r})")
    j.step("badge on the top bar")

    phone.open_page("Messages")
    row = phone.find("bob", role="table cell")
    wait_until(lambda: unread_of(row) == "1", 10, f"bob's row saying 1 unread (says {row.description!r})")
    j.step("unread count in the list")

    settled(row)
    phone.click(row)
    phone.wait_text(FROM_BOB, timeout=10)
    wait_until(lambda: badge_of(messages) == "", 10,
               f"the Messages badge gone once read (shows {messages.description!r})")
    j.step("conversation opened")
    phone.click(phone.find("Back", role="push button"))
    row = phone.find("bob", role="table cell")
    wait_until(lambda: unread_of(row) == "", 10, f"bob's row without unread count (says {row.description!r})")
    j.step("list without unread count")
    assert phone.stop() == 0
