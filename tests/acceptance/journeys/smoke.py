"""The program starts with the build's settings on the journey's desktop, its window shows in the
accessibility tree with named controls (the top bar's page buttons and More, the More menu's
items; written to controls.txt for the journeys that use them), and SIGTERM ends it with
status 0."""

import os

TIMEOUT = 90

CONTROL_ROLES = ("push button", "check box", "toggle button", "radio button", "list item", "menu item", "text",
                 "page tab")


def run(j):
    phone = j.softphone()
    j.step("starting")
    phone.start()
    assert phone.window.name, "the window has no accessible name"
    more = phone.find("More", role="push button")
    pages = [c.name for c in phone.all_controls() if c.role == "check box" and c.description == c.name and c.name]
    assert pages, "no page buttons in the top bar"
    j.step("window shown")
    first_screen = phone.describe()

    phone.click(more)
    menu = phone.find("More", role="list")
    items = [c.name for c in phone.controls(menu) if c.role == "list item"]
    assert items and all(items), f"the More menu's items are not all named: {items}"
    j.step("more menu")
    menu_screen = phone.describe()
    phone.press("Escape")

    named = sorted({f"[{c.role}] {c.name}" for c in phone.all_controls() if c.name and c.role in CONTROL_ROLES})
    with open(os.path.join(j.output, "controls.txt"), "w") as listing:
        listing.write(f"== first screen\n{first_screen}\n\n== More menu open\n{menu_screen}\n")
    j.note(f"top bar pages {pages}, More menu {items}")
    j.note("named controls now showing: " + ", ".join(named))

    status = phone.stop()
    assert status == 0, f"SIGTERM ended the program with status {status}"
    assert "applicationWillTerminate" in phone.log(), "the program did not run its termination"
