"""A caller's name is shown as the caller wrote it, never read as markup: bob (baresip) calls alice
with a display name made of markup ("<b>Bob</b> <img src=x>"). The ringing call's panel names the
call with those characters and its label shows them; once bob gives up and alice closes the ended
call, the details of the missed call, opened from its row on the Recent page, show them too."""

from harness import calls
from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 150
NAME = "<b>Bob</b> <img src=x>"


def labels_showing(phone, root, text):
    return [control for control in phone.controls(root)
            if control.role == "label" and text in (control.text() + control.description + control.name)]


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob", display_name=NAME)
    phone = j.alice_set_up(bob)

    bob.dial(kamailio.uri("alice"))
    panel = phone.find(f"Call with {NAME}", timeout=15, exact=False)
    j.step("ringing with bob's name")
    assert labels_showing(phone, panel, NAME), f"no label of the ringing call shows {NAME!r} as written"
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    calls.close_ended_call(phone)

    phone.open_page("Recent")
    row = phone.find("Bob", role="list item", exact=False)
    j.step("missed call in Recent")
    # The call's details, opened from its row, name the caller in the title and in a label. The
    # page lays its rows out again once the call is stored: the row is tapped where it rests.
    settled(row)
    phone.mouse_click(row)
    shown = wait_until(lambda: [c for c in phone.controls(phone.window) if c.role == "label"
                                and NAME in c.name + c.text() + c.description], 10,
                       f"the missed call's details showing {NAME!r} as written")
    j.note(f"the details show {shown}")
    j.step("the missed call's details")
    assert phone.stop() == 0
