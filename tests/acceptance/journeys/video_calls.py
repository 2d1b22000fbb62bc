"""Video calls with linphonec, VP8 and H.264, each way: alice calls from the dial pad, or the far
end calls and alice answers with "Answer with video". In each call pictures flow both ways (the
program paints the far end's, linphonec decodes the program's), the far picture fills the call
screen at its aspect ratio with the user's camera in a corner, the call controls stay named and
reachable while they are faded out over the picture, the statistics screen shows the video's
codec, size and frame rate (opened with the keyboard, drawn on the screen, its table holding the
focus, walked with the arrow keys, with a scroll bar, scrolled with the keys and the mouse wheel,
Tab going round the statistics screen alone, closed with Esc or the keyboard on Close and the focus
back on the call screen), and the video button takes the video away and brings it back by
re-INVITE.

The statistics screen is reached through the call screen's statistics button, which the built-in
settings leave out ("qualityIndicatorNewMode" absent reads 0), so the journey starts the program
with the built-in settings and that one value set to 2, the tinted statistics button."""

import os
import re

from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 240

# codec, the far end's user (one linphonec per codec: its codec list is fixed at start), and
# whether the far end calls.
CASES = [
    ("VP8", "carol", False),
    ("VP8", "carol", True),
    ("H264", "bob", False),
    ("H264", "bob", True),
]

DECODED = r"First video frame decoded successfully"
FRAME = 4  # the window's focus frame, lit
# A re-INVITE that keeps the video line with no stream (its direction none).
INACTIVE_OFFER = r"INVITE sip:[^\n]*\n(?:[^\n]+\n)*\n(?:[^\n]+\n)*?m=video [1-9]\d* [^\n]*\n(?:[acb]=[^\n]*\n)*?a=inactive"


def use_statistics_button(j):
    with open(j.settings) as built_in:
        text = built_in.read()
    text = text.replace("<default>", '<default>\n    <number key="qualityIndicatorNewMode" value="2"/>', 1)
    path = os.path.join(j.work, "settings.xml")
    with open(path, "w") as own:
        own.write(text)
    j.settings = path


def fitted(picture, view):
    """Where the program should paint a picture of that size in a view of that size."""
    (pw, ph), (vw, vh) = picture, view
    if vw * ph <= vh * pw:
        w, h = vw, vw * ph // pw
    else:
        w, h = vh * pw // ph, vh
    return (vw - w) // 2, (vh - h) // 2, w, h


def showing(control):
    return "showing" in control.states()


def far_picture(j, phone):
    """The far picture's view, once a picture was painted in it (its description is the picture's
    size): it covers the call screen, and what is lit of it lies within the place a picture of
    that size fits whole at its aspect ratio, spanning most of it."""
    view = wait_until(lambda: next((c for c in phone.all_controls() if c.name == "Remote video" and c.description),
                                   None), 15, "the far picture painted")
    size = tuple(int(n) for n in re.fullmatch(r"(\d+) x (\d+)", view.description).groups())
    x, y, w, h = view.extents()
    screen = phone.find("Calls")
    assert (x, y, w, h) == screen.extents(), f"far picture at {(x, y, w, h)}, the call screen at {screen.extents()}"
    fx, fy, fw, fh = fitted(size, (w, h))
    # (inside the window's frame, without the user's own camera in its corner)
    own = phone.find("Your camera", timeout=10).extents()
    box = wait_until(lambda: j.desktop.lit_box(x + FRAME, y + FRAME, w - 2 * FRAME, h - 2 * FRAME, exclude=own), 10,
                     "a lit far picture")
    j.note(f"far picture {size[0]}x{size[1]} in a {w}x{h} view: fits at {fw}x{fh}+{fx}+{fy}, lit {box}")
    bx, by, bw, bh = box
    # (a still picture may have dark edges of its own: the lit part is within the fitted place and
    # spans most of it)
    assert bx >= x + fx - 1 and by >= y + fy - 1 and bx + bw <= x + fx + fw + 1 and by + bh <= y + fy + fh + 1, \
        f"lit {box} outside the fitted place"
    assert bw >= 0.85 * fw - 2 * FRAME and bh >= 0.6 * fh, f"lit {box}: the picture does not fill its place {fw}x{fh}"
    return view, size


def camera_shown(j, phone, view):
    """The user's own camera: a small lit picture within the far picture."""
    own = phone.find("Your camera", timeout=10)
    ox, oy, ow, oh = own.extents()
    vx, vy, vw, vh = view.extents()
    assert vx <= ox and vy <= oy and ox + ow <= vx + vw and oy + oh <= vy + vh, "the camera is outside the picture"
    assert ow < vw // 2 and oh < vh // 2, f"the camera picture is {ow}x{oh}"
    colours = wait_until(lambda: j.desktop.colours(ox + 4, oy + 4, ow - 8, oh - 8) > 4 or None, 10,
                         "the camera's picture")
    j.note(f"the camera shows at {own.extents()}")


def controls_reachable(phone):
    """The call controls are named and showing over the picture."""
    for name in ("End call", "Video", "Dialpad", "Options", "Call statistics"):
        control = phone.find(name, role="push button", timeout=5)
        assert showing(control), f"{name} is not showing"


def cells_shown(phone, table):
    return [c for c in phone.controls(table) if c.role == "table cell"]


def rows_shown(phone, table):
    """The shown rows as (text, box), each read once: the screen refills its table every 10 s, and a
    row read just before is then gone (it reads as empty)."""
    rows = []
    for cell in cells_shown(phone, table):
        try:
            name, box = cell.name, cell.extents()
            # (still shown once its place is read: a refill in between moves the rows)
            if "showing" in cell.states():
                rows.append((name, box))
        except Exception:
            continue
    return rows


def drawn(j, phone, box):
    """Something is drawn where the screen says a row is: inside the window, and that box on the
    screen not one plain colour (a screen that stopped repainting shows an empty table)."""
    x, y, w, h = box
    wx, wy, ww, wh = phone.window.extents()
    assert w > 0 and h > 0 and wx <= x and wy <= y and x + w <= wx + ww and y + h <= wy + wh, \
        f"a row at {box}, the window at {(wx, wy, ww, wh)}"
    return j.desktop.colours(x, y, w, h) > 2


def statistics_rows(j, phone, table, prefixes, limit=40):
    """The video section's rows that start with each of `prefixes`, read as a user scrolls the
    table with the mouse wheel up from its end, the video section: rows scrolled out of sight are
    not shown, those above the video section's heading are the audio's, and each row read is drawn
    on the screen where the bus says it is."""
    phone.scroll(table, 20)
    seen, undrawn = {}, set()
    for _ in range(limit):
        rows = rows_shown(phone, table)
        names = [name for name, _ in rows]
        if "Video (incoming)" in names:
            rows = rows[names.index("Video (incoming)") + 1:]
        elif "Audio (incoming)" in names:
            # back at the top: the screen refilled its table (every 10 s)
            phone.scroll(table, 20)
            continue
        waiting = False
        for name, box in rows:
            for prefix in prefixes:
                if name.startswith(prefix) and prefix not in seen:
                    if drawn(j, phone, box):
                        seen[prefix] = name
                        undrawn.discard(prefix)
                    else:
                        # (not painted yet: read again where it is)
                        undrawn.add(prefix)
                        waiting = True
        if len(seen) == len(prefixes):
            return seen
        if not waiting:
            # Two notches (fewer rows than the table shows): the section's top is reached before
            # the screen refills its table with the call's newest figures.
            phone.scroll(table, -2)
    raise AssertionError(f"statistics rows seen: {seen}, wanted {prefixes}; shown but never drawn: {undrawn}")


# The statistics opened, walked and closed with the keyboard (off: opened and closed with the
# mouse, the table read with the wheel alone).
STATISTICS_BY_KEYS = True


def focused_on(phone, name, role):
    return wait_until(lambda: (lambda c: c if c and c.name == name and c.role == role else None)(phone.focused()), 5,
                      f"the keyboard focus on {name!r} ({role})")


def statistics_by_keys(j, phone, table):
    """The table takes the keyboard focus, the arrow keys move through its rows into the video
    section, it shows a scroll bar for what overflows it, and Home and End scroll it to its first
    and last rows; Tab goes round the statistics screen, never on to the covered call screen."""
    phone.tab_to("Call statistics", role="tree")
    row = phone.arrow_to("media stream type = video", role="table cell", limit=40)
    wait_until(lambda: next((drawn(j, phone, box) or None for name, box in rows_shown(phone, table)
                             if name == row.name), None), 10, "the row reached with the arrows drawn")
    # (round the screen: the call and the page under it stay out of the keyboard's way)
    seen, before = [], ("tree", "Call statistics")
    for _ in range(6):
        phone.press("Tab")
        now = wait_until(lambda: (lambda c: c if c and (c.role, c.name) != before else None)(phone.focused()), 5,
                         f"Tab moving the focus on from {before}")
        before = (now.role, now.name)
        seen.append(before)
    assert ("push button", "Close") in seen and ("tree", "Call statistics") in seen, seen
    assert not any(name in ("Hold", "End call", "Dialpad") for _, name in seen), f"Tab left the statistics: {seen}"
    j.note(f"Tab goes round the statistics screen: {seen}")
    phone.tab_to("Call statistics", role="tree", limit=6)
    # (the bus lists a table's cells, not its scroll bar: the rows end short of the table's right
    # edge, and the strip left beside them shows the bar)
    tx, ty, tw, th = table.extents()
    _, (cx, _, cw, _) = wait_until(lambda: next(iter(rows_shown(phone, table)), None), 5, "the statistics rows")
    bar = (cx + cw, ty, tx + tw - cx - cw, th)
    assert bar[2] >= 4, f"the rows span the table (to {cx + cw} in {table.extents()}): no scroll bar"
    wait_until(lambda: j.desktop.colours(*bar) > 1 or None, 5, f"a scroll bar drawn at {bar}")
    for key, at_top in (("End", False), ("Home", True)):
        phone.press(key)
        wait_until(lambda: ("Audio (incoming)" in [c.name for c in cells_shown(phone, table)]) == at_top or None, 5,
                   f"{key} scrolling the statistics table")
    wait_until(lambda: next((drawn(j, phone, box) for name, box in rows_shown(phone, table)
                             if name == "Audio (incoming)"), None), 10, "the table's top drawn")
    j.note(f"the statistics table scrolls with the keys and shows a scroll bar at {bar}")


def statistics_read(j, phone, codec, size, escape):
    """The statistics screen of the call shows its video codec, decoded size and frame rate."""
    if STATISTICS_BY_KEYS:
        # (faded out over the picture, the statistics button is still reached with Tab)
        phone.press_focused("Call statistics", role="push button")
    else:
        phone.click(phone.find("Call statistics", role="push button"))
    phone.find("Close", role="push button", timeout=15)
    table = phone.find("Call statistics", role="tree", timeout=10)
    settled(table)  # (the screen opens with an animation)
    # (the screen gathers every 10 s from the call's start, and the first answer came before the
    # media: opened, it shows the call's figures at once, not at the next answer)
    wait_until(lambda: any(c.name == "Video (incoming)" for c in phone.controls(table, showing=False)) or None, 5,
               "the video section of the statistics")
    rows = statistics_rows(j, phone, table, ("media stream type = video", "codec = ", "video decoded dimension = ",
                                             "FPS decoded = ", "video encoded dimension = ", "FPS encoded = "))
    if STATISTICS_BY_KEYS:
        statistics_by_keys(j, phone, table)
    j.step(f"statistics of the {codec} call")
    j.note("statistics: " + "; ".join(rows.values()))
    assert rows["codec = "] == f"codec = {codec}", rows
    assert rows["video decoded dimension = "].endswith(f"= {size[0]}x{size[1]}"), rows
    assert float(rows["FPS decoded = "].split("= ")[1]) > 0, rows
    assert re.search(r"= [1-9]\d*x[1-9]\d*$", rows["video encoded dimension = "]), rows
    assert float(rows["FPS encoded = "].split("= ")[1]) > 0, rows
    if not STATISTICS_BY_KEYS:
        phone.click(phone.find("Close", role="push button"))
    elif escape:
        phone.press("Escape")
    else:
        phone.press_focused("Close", role="push button", limit=6)
    wait_until(lambda: not any(c.name == "Video (incoming)" for c in phone.all_controls()), 10,
               "the statistics screen closed")
    if STATISTICS_BY_KEYS:
        # The keys are back where the statistics were opened from.
        focused_on(phone, "Call statistics", "push button")
        j.note("closed with " + ("Esc" if escape else "the keyboard on Close") + ", the focus back on the call screen")


def video_call(j, phone, peer, codec, incoming):
    kamailio = j.kamailio
    decoded_before = peer.engine_log_count(DECODED)
    if incoming:
        peer.send(f"call {kamailio.uri('alice')}")
        answer = phone.find("Answer with video", role="push button", timeout=15)
        j.step(f"{codec} video call from {peer.user} ringing")
        phone.click(answer)
    else:
        phone.call_from_dial_pad(peer.user)
        peer.wait_output(r"Receiving new incoming call from sip:alice@", timeout=15)
        peer.answer()
    peer.wait_output(rf"Call \d+ with sip:alice@\S+ connected", timeout=15)
    view, size = far_picture(j, phone)
    peer.wait_engine_log(DECODED, more_than=decoded_before, timeout=15)
    j.step(f"{codec} video both ways ({'incoming' if incoming else 'outgoing'})")
    camera_shown(j, phone, view)
    controls_reachable(phone)
    # (closed with Esc after an incoming call, with the Close control after an outgoing one)
    statistics_read(j, phone, codec, size, escape=incoming)

    # The video button: video off (the far picture goes, the controls come back), then on again
    # (linphonec decodes the program's pictures again).
    inactive_before = peer.engine_log_count(INACTIVE_OFFER)
    phone.click(phone.find("Video", role="push button"))
    peer.wait_engine_log(INACTIVE_OFFER, more_than=inactive_before, timeout=15)
    wait_until(lambda: not any(c.name == "Remote video" for c in phone.all_controls()), 15, "the far picture gone")
    controls_reachable(phone)
    j.step(f"{codec} video removed")
    decoded_before = peer.engine_log_count(DECODED)
    phone.click(phone.find("Video", role="push button"))
    phone.find("Remote video", timeout=15)
    peer.wait_engine_log(DECODED, more_than=decoded_before, timeout=15)
    j.step(f"{codec} video added again")

    phone.click(phone.find("End call", role="push button"))
    peer.wait_output(rf"Call \d+ with sip:alice@\S+ ended", timeout=15)
    wait_until(lambda: not any(c.name == "Remote video" for c in phone.all_controls()), 15, "the call screen gone")


def run(j):
    use_statistics_button(j)
    peers = {"carol": j.linphonec("carol", video="VP8"), "bob": j.linphonec("bob", tone_hz=700, video="H264")}
    phone = j.alice_set_up(*peers.values())
    for codec, user, incoming in CASES:
        video_call(j, phone, peers[user], codec, incoming)
    assert phone.stop() == 0
