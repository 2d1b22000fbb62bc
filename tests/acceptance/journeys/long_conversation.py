"""A long conversation opens on its newest messages and goes back in time as the user pulls:
SIPp, as "sipp", sends alice 400 messages ("old 1" to "old 400"); alice opens the conversation and
sees the newest, the program having read one page of them. Each pull at the top of the list brings
the next older page above; the list never holds more than eight pages, so on the way back to the
first message the newest pages leave it, and scrolling down to the bottom brings them back. A
message that arrives while alice reads far back shows at once, at the bottom."""

from harness.processes import wait_until
from journeys.message_burst import Burst, phone_address

TIMEOUT = 250
OLD = 400
PAGE = 30
WINDOW = 8 * PAGE
PULL = 160  # pixels: past the list's pull threshold of 60


def message_cells(table):
    """The texts of every message row the list holds (day rows hold a date, not "old ..."),
    shown or not."""
    texts = []
    for i in range(table.accessible.childCount):
        child = table.accessible.getChildAtIndex(i)
        name = child.name.strip() if child is not None else ""
        if name.startswith(("old ", "live ")):
            texts.append(name)
    return texts


def messages_table(phone, text):
    """The conversation's list: the table that holds the row of `text`."""
    cell = phone.wait_text(text, timeout=15)
    return type(cell)(cell.accessible.parent)


def pull(j, phone, table, expected_first):
    """Scrolls to the top and pulls the list down; waits for the older page to be in it."""
    # (a wheel notch moves the list by a few rows: enough of them reach the top from anywhere)
    phone.scroll(table, -300)
    phone.drag(table, PULL)
    wait_until(lambda: f"old {expected_first}" in message_cells(table), 15, f"old {expected_first} in the list")
    held = message_cells(table)
    assert len(held) <= WINDOW, f"the list holds {len(held)} messages, more than {WINDOW}"
    return held


def run(j):
    phone = j.alice_set_up()
    phone.open_page("Messages")
    # One at a time, so that they are stored in the order of their numbers.
    old = Burst(j, "old", "message_burst_uac.xml", phone_address(j), OLD, ["-r", "10000", "-l", "1"])
    old.process.wait(90)
    assert len(old.answered()) == OLD, f"{len(old.answered())} of {OLD} messages answered 200"
    wait_until(lambda: f"old {OLD}" in phone.find("sipp", role="table cell", exact=False, timeout=20).description,
               15, "the last message in the conversation's row")
    j.step("the conversations list")

    def opened():
        # (the list redraws its rows while the last arrivals join it: a row found a moment ago may
        # be gone, and is found again)
        try:
            phone.click(phone.find("sipp", role="table cell", exact=False, timeout=5))
            return phone.find("Message", role="text", timeout=3)
        except Exception:
            return None
    wait_until(opened, 30, "sipp's conversation open", interval=0.5)
    table = messages_table(phone, f"old {OLD}")
    held = message_cells(table)
    j.step("the conversation opened")
    assert held == [f"old {n}" for n in range(OLD - PAGE + 1, OLD + 1)], f"opened with {held[:3]}..{held[-3:]}"
    assert "Unload all messages without last history" in phone.log() or "Loaded 30 messages" in phone.log(), \
        "the conversation did not open on one page"

    # Back in time, a page per pull, until the first message.
    first = OLD - PAGE + 1
    pulls = 0
    while first > 1:
        first = max(1, first - PAGE)
        held = pull(j, phone, table, first)
        pulls += 1
        if pulls == 2:
            j.step("two pages back")
            # A message arrives while alice reads back: it shows at once, at the bottom.
            live = Burst(j, "live", "message_burst_uac.xml", phone_address(j), 1, ["-l", "1"])
            live.process.wait(30)
            phone.wait_text("live 1", timeout=10)
            j.step("a message arrived while scrolled up")
            held = wait_until(lambda: message_cells(table), 10, "the list's rows")
            assert held[-1] == "live 1", f"the list ends with {held[-1]!r}"
            first = int(held[0].split()[1])
    j.step("the first message")
    assert held[0] == "old 1", f"the list starts with {held[0]!r}"
    assert "live 1" not in held and f"old {OLD}" not in held, "the newest messages stayed in the list"
    j.note(f"{pulls} pulls to the first message; the list held {len(held)} messages")

    # Down again: each time the list reaches its bottom the next newer page joins it.
    def at_newest():
        phone.scroll(table, 5)
        held = message_cells(table)  # (empty for a moment while the list fills again)
        assert len(held) <= WINDOW + PAGE, f"the list holds {len(held)} messages on the way down"
        return held and held[-1] == "live 1"
    wait_until(at_newest, 90, "the newest message back at the bottom", interval=1.0)
    held = wait_until(lambda: message_cells(table), 10, "the list's rows")
    assert held == sorted(held, key=lambda t: (t.startswith("live"), int(t.split()[1]))), "out of order"
    j.step("back at the newest message")
    assert phone.stop() == 0
