"""A missed call as a user meets it with the built-in settings: bob (baresip) calls alice and gives
up before she answers; once alice closes the ended call, the top bar's Recent button shows the
badge 1. Opening Recent shows the missed call and clears the badge."""

from harness import calls
from harness.processes import wait_until
from journeys.message_badges import badge_of

TIMEOUT = 150


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    phone.open_page("Dialpad")
    recent = phone.find("Recent", role="check box")
    assert badge_of(recent) == "", f"a Recent badge before any call ({recent.description!r})"

    bob.dial(kamailio.uri("alice"))
    phone.find("Call with bob", timeout=15, exact=False)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    calls.close_ended_call(phone)
    recent = phone.find("Recent", role="check box")
    wait_until(lambda: badge_of(recent) == "1", 15,
               f"the top bar's Recent badge 1 (shows {recent.description!r})")
    j.step("missed call badge on the top bar")

    phone.open_page("Recent")
    phone.find("bob", role="list item", exact=False)
    wait_until(lambda: badge_of(recent) == "", 10,
               f"the Recent badge gone once the calls were seen (shows {recent.description!r})")
    j.step("recent calls seen")
    assert phone.stop() == 0
