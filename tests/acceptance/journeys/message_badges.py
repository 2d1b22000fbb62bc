"""Unread messages as a user meets them with the built-in settings: bob (baresip) writes to alice,
who is on another page; the top bar's Messages button shows the badge 1 and the Messages list's row
for bob says 1 unread; opening bob's conversation clears both. alice then writes to carol
(linphonec), whose delivery notification turns the message's mark to Delivered."""

import re

from harness.driver import settled
from harness.processes import wait_until
from journeys.one_conversation import write_new_message

TIMEOUT = 150
FROM_BOB = "Grüße 😀 привет, unread"
TO_CAROL = "Grüße 😀 привет, carol, delivered?"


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
    carol = j.linphonec("carol")
    phone = j.alice_set_up(bob, carol)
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

    write_new_message(j, phone, "carol", TO_CAROL)
    carol.wait_output(re.escape(TO_CAROL), timeout=15)
    # (the conversation's row of a text is described by its mark)
    sent = phone.find(TO_CAROL, role="table cell")
    wait_until(lambda: sent.description == "Delivered", 15,
               f"the message to carol marked Delivered (marked {sent.description!r})")
    j.step("delivered to carol")
    assert phone.stop() == 0
