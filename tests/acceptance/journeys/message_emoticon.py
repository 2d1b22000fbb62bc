"""alice types a message to bob (baresip) and picks an emoticon for it from the composer's Smileys
keyboard by its name: the message field shows the emoticon's picture, not its code, and says it by
name; the MESSAGE bob receives carries the code, and the bubble of the sent message reads it by
name. A long message after it is previewed in bob's row of the Messages list cut with an ellipsis
inside the row."""

from collections import Counter

from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 150

TYPED = "Hello "
SENT = "Hello {smile}"
SPOKEN = "Hello smile"
# The picture's placeholder in the field's text: one character where the code was.
PICTURE = "\ufffc"
LONG = "This message is far too long to be previewed whole in the row of its conversation"


def blue_pixels(j, control):
    """How many pixels of the control's box are the blue of the drawn emoticons (the field's
    letters are white on grey)."""
    x, y, w, h = control.extents()
    return sum(1 for r, g, b in j.desktop.pixels(x, y, w, h) if b > 150 and b - r > 60)


def row_ground(row):
    """The ground of a row of a gradient: the colour at the row's ends, where a centred text
    leaves it bare (in the middle a dense line of letters may outnumber it)."""
    return Counter(row[:3] + row[-3:]).most_common(1)[0][0]


def ink_runs(pixels, width, by_row=False):
    """The runs of columns, left to right, that hold a pixel standing out from the two commonest
    colours of the box (its ground, which may be a fine pattern), or with `by_row` from the
    ground at its own row's ends (a ground that is a gradient from top to bottom), each as
    (first column, last column, top row, bottom row)."""
    height = len(pixels) // width
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    if by_row:
        grounds = [[row_ground(row)] for row in rows]
    else:
        grounds = [[colour for colour, _ in Counter(pixels).most_common(2)]] * height

    def ink(colour, ground):
        return all(sum(abs(a - b) for a, b in zip(colour, g)) > 60 for g in ground)

    columns = [[y for y in range(height) if ink(rows[y][x], grounds[y])] for x in range(width)]
    runs, start = [], None
    for x, rows in enumerate(columns + [[]]):
        if rows and start is None:
            start = x
        elif not rows and start is not None:
            lit = [y for column in columns[start:x] for y in column]
            runs.append((start, x - 1, min(lit), max(lit)))
            start = None
    return runs


def ends_with_ellipsis(runs):
    """Whether the last three runs are the dots of an ellipsis: small, at the foot of the line,
    evenly spaced, with letters before them."""
    if len(runs) < 4:
        return False
    dots, letters = runs[-3:], runs[:-3]
    # (the line's foot is where most letters end: a comma or a descender reaches below it)
    foot = Counter(bottom for _, _, _, bottom in letters).most_common(1)[0][0]
    small = all(last - first <= 3 and bottom - top <= 3 and abs(bottom - foot) <= 1
                for first, last, top, bottom in dots)
    gaps = [dots[i + 1][0] - dots[i][0] for i in range(2)]
    return small and abs(gaps[0] - gaps[1]) <= 1 and min(top for _, _, top, _ in letters) < foot - 4


def pick_smile(j, phone, message, before):
    """Smileys, the Emoticons set and its "smile" key, picked by name after TYPED in the message
    field: the field shows the picture (more blue pixels than `before`), not the code, and says
    it by name."""
    phone.click(phone.find("Smileys", role="push button"))
    phone.click(phone.find("Emoticons", role="push button", timeout=5))
    j.step("emoticon keyboard")
    phone.click(phone.find("smile", role="push button"))
    shown = wait_until(lambda: message.text() if message.text() != TYPED else None, 5, "the field taking the pick")
    assert shown == TYPED + PICTURE, f"the field shows {shown!r}, not the emoticon's picture after {TYPED!r}"
    wait_until(lambda: message.description == SPOKEN, 5,
               f"the field described as {SPOKEN!r} (described as {message.description!r})")
    drawn = wait_until(lambda: blue_pixels(j, message) > before and blue_pixels(j, message), 5,
                       "the emoticon's picture in the field")
    j.note(f"the field shows {shown!r}, {drawn} pixels of the picture ({before} before)")


def run(j):
    kamailio = j.kamailio
    # (bob's SIP trace shows the bodies he receives)
    bob = j.baresip("bob", contacts=[kamailio.uri("alice")], sip_trace=True)
    phone = j.alice_set_up(bob)

    phone.open_page("Messages")
    phone.click(phone.find("New Message", role="push button"))
    to = phone.find("To", role="text")
    phone.type(to, "bob")
    phone.press("Enter")
    message = phone.find("Message", role="text")
    phone.type(message, TYPED)
    wait_until(lambda: message.text() == TYPED, 5, f"the message field showing {TYPED!r}")
    assert blue_pixels(j, message) == 0

    pick_smile(j, phone, message, before=0)
    j.step("emoticon in the field")
    # Esc closes the open keyboard, and only it: the conversation and its field stay.
    key = phone.find("smile", role="push button")
    phone.press("Escape")
    wait_until(lambda: "showing" not in key.states(), 5, "Esc closing the emoticon keyboard")
    assert "showing" in message.states(), "Esc on the emoticon keyboard left the conversation"
    assert message.text() == TYPED + PICTURE, f"Esc changed the field to {message.text()!r}"
    j.step("keyboard closed with Esc")

    phone.click(phone.find("Send", role="push button"))
    wait_until(lambda: SENT in bob.output(), 10, f"bob receiving {SENT!r}")
    phone.find(SPOKEN, role="table cell", timeout=10)
    j.step("sent with its code, read by name")

    message = phone.find("Message", role="text")
    phone.type(message, LONG)
    wait_until(lambda: message.text() == LONG, 10, "the long message in the field")
    phone.click(phone.find("Send", role="push button"))
    wait_until(lambda: LONG in bob.output(), 10, "bob receiving the long message")
    phone.click(phone.find("Back", role="push button"))
    row = wait_until(lambda: next((r for r in phone.controls() if r.role == "table cell" and r.name == "bob"
                                   and LONG in r.description), None), 10, "bob's row previewing the long message")
    settled(row)
    j.step("messages list")
    # The preview stands under the name, from the name's left edge (55) to the date's column.
    x, y, w, h = row.extents()
    box = (x + 55, y + h // 2, w - 55 - 110, h - h // 2)
    j.desktop.wait_still(*box, what="bob's row")
    runs = ink_runs(j.desktop.pixels(*box), box[2])
    j.note(f"preview ink runs: {runs}")
    assert ends_with_ellipsis(runs), f"bob's preview does not end with an ellipsis: {runs}"
    assert phone.stop() == 0
