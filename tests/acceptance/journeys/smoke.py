"""The program starts with the build's settings on the journey's desktop, its window shows in the
accessibility tree with named controls (a first start shows the log-in screen, whose "Log in"
opens the account screen with its named fields; written to controls.txt for the journeys that
use them), and SIGTERM ends it with status 0."""

import os

TIMEOUT = 90


def run(j):
    phone = j.softphone()
    j.step("starting")
    phone.start()
    assert phone.window.name, "the window has no accessible name"
    log_in = phone.find("Log in", role="push button", timeout=20)
    j.step("log-in screen")
    login_screen = phone.describe()
    phone.click(log_in)
    for title in ("Server", "User name"):
        phone.find(title, role="text")
    phone.find("Accept", role="push button")
    j.step("account screen")
    account_screen = phone.describe()
    with open(os.path.join(j.output, "controls.txt"), "w") as listing:
        listing.write(f"== log-in screen\n{login_screen}\n\n== account screen\n{account_screen}\n")

    status = phone.stop()
    assert status == 0, f"SIGTERM ended the program with status {status}"
    assert "applicationWillTerminate" in phone.log(), "the program did not run its termination"
