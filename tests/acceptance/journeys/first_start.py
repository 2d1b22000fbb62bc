"""A user's first start with an empty data root: the log-in screen; the user types alice's
server, user name and password; within 5 s Kamailio's location table holds alice and the dial pad
and the More menu say registered; a restart registers again without any input."""

from harness.processes import wait_until

TIMEOUT = 110


def run(j):
    kamailio = j.kamailio
    phone = j.softphone()
    j.step("first start")
    phone.start()
    phone.find("Log in", role="push button", timeout=20)
    phone.set_up_account(kamailio.server(), "alice", "alice-secret")
    kamailio.wait_registered("alice", timeout=5)
    j.note(f"alice registered: {kamailio.location()['alice']}")
    assert kamailio.challenged("REGISTER"), "the REGISTER was not answered after its challenge"
    phone.wait_text("registered", timeout=5)
    assert_registered_shown(j, phone)

    status = phone.stop()
    assert status == 0, f"the program ended with status {status}"
    # It unregisters as it ends, so that the next registration is the restart's own.
    wait_until(lambda: not kamailio.location().get("alice"), 5, "alice unregistered at exit")

    j.step("restart")
    phone.start()
    kamailio.wait_registered("alice", timeout=10)
    assert_registered_shown(j, phone)
    assert not [c for c in phone.all_controls() if c.name == "Log in"], "the log-in screen showed again"
    assert phone.stop() == 0


def assert_registered_shown(j, phone):
    """The dial pad and the More menu show the account as registered (not "not registered")."""
    def registered_shown():
        return [c for c in phone.all_controls()
                if "registered" in (c.name + " " + c.text()) and "not registered" not in (c.name + " " + c.text())]
    wait_until(registered_shown, 5, "the dial pad saying registered")
    j.step("dial pad registered")
    phone.click(phone.find("More"))
    wait_until(registered_shown, 5, "the More menu saying registered")
    j.step("more menu registered")
    phone.press("Escape")
