"""A contact's subscription that Kamailio's presence server ends is made again, and the contact's
card goes on following her. Kamailio grants subscriptions for seconds only and is restarted: it
answers alice's next refresh for carol 481 (it knows the subscription no more), which ends it;
alice subscribes again at once, and what carol publishes next (busy, then online) reaches her
card through the new subscription."""

import re

from harness import calls
from harness.processes import wait_until
from harness.sip import USERS
from journeys.presence_contact import Publisher, busy_and_back, card_shows

TIMEOUT = 150


def run(j):
    kamailio = j.kamailio_with_presence(defines=("WITH_SHORT_SUBSCRIPTIONS",))
    phone = j.alice_set_up()
    carol = Publisher(kamailio.port, "carol", USERS["carol"])
    try:
        calls.add_contact(phone, "Carol", "carol")
        phone.click(phone.find("Carol", role="list item", timeout=10, exact=False))
        assert carol.publish("open", None) == 200
        card_shows(j, phone, "online")
        first = subscriptions(kamailio)
        j.note(f"subscriptions before: {first}")

        j.step("Kamailio restarted")
        kamailio.restart()
        wait_until(lambda: len(subscriptions(kamailio)) > len(first), 30, "a new SUBSCRIBE for carol")
        ended = [line for line in phone.log().splitlines() if "ended by the notifier" in line]
        j.note(f"renewed as {subscriptions(kamailio)[len(first):]}: {ended[:1]}")
        assert ended, "alice's subscription for carol did not end"

        # The restarted server knows nothing of carol's publication either.
        carol.etag = None
        busy_and_back(j, phone, carol)
    finally:
        carol.close()
    assert phone.stop() == 0


def subscriptions(kamailio):
    """The Call-IDs of alice's SUBSCRIBE dialogs for carol at Kamailio, in order."""
    found = []
    for line in kamailio.trace("SUBSCRIBE"):
        match = re.search(r"callid=(\S+)", line)
        if "ruri=sip:carol@" in line and match and match.group(1) not in found:
            found.append(match.group(1))
    return found
