"""Every screen of the built-in build, with the keyboard alone: alice set up, the user Tabs to each
top-bar page and presses Space, opens the More menu and each of its entries with the arrow keys
and Enter, and on the settings page opens each settings screen and chooser with Tab and Space and
leaves it with Esc, back on the screen that opened it; every screen a page opens inside itself (the
account's settings, each settings screen, a new message, the contact card's chat) is left with the
top bar's Back as well, and the help's web screen, which covers the window, with its Close. The buttons inside list rows (the index letters of
the contacts list, the card's Call and Chat) are controls of their own. A message to an address too long
for the conversation's title and its row in the Messages list cuts the name with an ellipsis in both,
read out whole. Each screen is saved as a picture
(screens/ in the journey's output folder) and must not be blank, show no raw text key, and offer
no control without a name or a role, nor one outside the window reported as showing, and each text and
control must stand out from what it is drawn on (WCAG AA: 4.5:1, 3:1 for large text and icons),
measured on the screen's pixels in the box the accessibility bus gives for it (a list's row text by
text)."""

import os
import re

from harness import contrast
from harness.processes import wait_until
from harness.driver import Control, settled
from journeys.message_emoticon import ends_with_ellipsis, ink_runs

TIMEOUT = 420

# The four page buttons of the top bar with the built-in settings.
PAGES = ("Dialpad", "Recent", "Messages", "Contacts")
# The entries of the built-in More menu.
MORE = ("Account", "Voicemail", "Dialpad", "Callback", "Settings", "Top up", "Help")
# The settings page's screens, each with the choosers it opens: (row, title of the screen shown,
# [(chooser row, a choice it offers)]).
SETTINGS = (
    ("Media", "Media", [("Echo canceller", "Hardware"), ("Sound clock rate", "48 kHz")]),
    ("Preferences", "Preferences", [("Background", "Always online")]),
    ("Call-through", "Call-through", []),
    ("Dialing Plan", "Dialing Plan", []),
)

# An address longer than a conversation's title and its row's name can show, and the message to it.
LONG_NAME = "bartholomew.worthington.smythe"
PREVIEWED = "Hello there"
# A text key of the string tables shown as it is ("about_label", "media_settings_title") or a
# placeholder left in a text ("{smile}").
RAW_KEY = re.compile(r"^[a-z][a-z0-9]*(_[a-z0-9]+)+$|\{[a-z_]+\}")
# Roles a user acts on: each needs a name a screen reader can say.
ACTED_ON = {"push button", "check box", "radio button", "toggle button", "text", "password text", "list item",
            "menu item", "combo box", "spin button", "slider", "link", "page tab"}


def run(j):
    phone = j.alice_set_up()
    screens = Screens(j, phone)

    for page in PAGES:
        button = phone.press_focused(page, role="check box")
        wait_until(lambda: "checked" in phone.find(page, role="check box").states(), 5, f"the {page} page shown")
        screens.check(f"page {page}")
        # The shown page's button as it is lit once the focus has moved on (Tab): its ground is
        # then the lit bar alone, with no focus ring.
        phone.press("Tab")
        wait_until(lambda: "focused" not in button.states(), 5, f"the focus moving on from {page}")
        screens.lit(f"page {page}'s lit button", button)
        # Esc on a page leaves nothing and breaks nothing: the page stays.
        phone.press("Escape")
        wait_until(lambda: "checked" in phone.find(page, role="check box").states(), 5, f"the {page} page kept")

    contacts_screens(phone, screens)
    new_message_screen(phone, screens)
    long_name_conversation(j, phone, screens)

    phone.press_focused("More", role="push button")
    menu = phone.find("More", role="list", timeout=5)
    screens.check("More menu")
    phone.press("Escape")
    wait_until(lambda: "showing" not in menu.states() or not on_window(phone, menu), 5, "the More menu closed by Esc")

    for entry in MORE:
        open_more_entry(phone, entry)
        screens.check(f"More {entry}")
        if entry == "Account":
            # The account's settings screen, under the bar with its Back; Esc leaves it.
            phone.press_focused("Set up account", role="push button")
            phone.find("Server", role="text", timeout=5)
            phone.find("Back", role="push button", timeout=5)
            screens.check("More Account settings")
            phone.press("Escape")
            wait_until(lambda: not [c for c in phone.all_controls() if c.role == "text" and c.name == "Server"], 5,
                       "Esc leaving the account's settings")
            phone.find("Set up account", role="push button", timeout=5)
            phone.press_focused("Set up account", role="push button")
            phone.find("Server", role="text", timeout=5)
            leave_with_back(phone, lambda: not [c for c in phone.all_controls() if c.role == "text" and c.name == "Server"],
                            "the account's settings")
            phone.find("Set up account", role="push button", timeout=5)
        if entry == "Callback":
            # The operator's callback service: the two numbers and the call button.
            phone.find("Source number", timeout=5, exact=False)
            phone.find("Call", timeout=5, exact=False)
        if entry == "Help":
            # The help page's panels; the questions and answers open in the program's own web
            # screen, which Esc leaves for the help page.
            phone.find("Send feedback", role="push button", timeout=5)
            under = [phone.find("Send feedback", role="push button"), phone.find("More", role="push button")]
            phone.press_focused("FAQ", role="push button")
            phone.find("Web page", timeout=10)
            # The help page and the top bar under it are covered: not showing for a screen reader.
            wait_until(lambda: not [c for c in under if "showing" in c.states()], 5,
                       f"the controls under the web screen no longer showing ({[(c, c.states()) for c in under]})")
            screens.check("More Help FAQ")
            phone.press("Escape")
            wait_until(lambda: not [c for c in phone.all_controls() if c.name == "Web page"], 5,
                       "Esc leaving the web screen")
            phone.find("FAQ", role="push button", timeout=5)
            # The web screen covers the whole window, the top bar too: its own Close leaves it.
            phone.press_focused("FAQ", role="push button")
            phone.find("Web page", timeout=10)
            phone.press_focused("Close", role="push button")
            wait_until(lambda: not shows(phone, "Web page"), 5, "Close leaving the web screen")
            phone.find("FAQ", role="push button", timeout=5)
        # The entry's page shows under the top bar, whose first button stays the dial pad's.
        phone.find("Dialpad", role="check box", timeout=5)
        phone.press("Escape")
        # The entry's page stays in the window; the menu is closed.
        wait_until(lambda: not [c for c in phone.all_controls() if c.role == "list" and c.name == "More"
                                and on_window(phone, c)], 5, f"no More menu over {entry}")

    # The settings page (the last More entry opened that has screens): each screen and chooser,
    # each left with Esc.
    open_more_entry(phone, "Settings")
    phone.find("Media", role="push button", timeout=10)
    for row, title, choosers in SETTINGS:
        phone.press_focused(row, role="push button")
        wait_until(lambda: phone.find("Back", role="push button", timeout=5), 5, f"{title}'s Back")
        screens.check(f"settings {title}")
        for chooser, choice in choosers:
            phone.press_focused(chooser, role="push button")
            phone.find(choice, timeout=5, exact=False)
            screens.check(f"settings {title} {chooser}")
            phone.press("Escape")
            phone.find(chooser, role="push button", timeout=5)
        phone.press("Escape")
        wait_until(lambda: not [c for c in phone.all_controls() if c.role == "push button" and c.name == "Back"],
                   5, f"Esc leaving {title}")
        phone.find("Media", role="push button", timeout=5)
    # The same screens, each left with the top bar's Back.
    for row, title, _ in SETTINGS:
        phone.press_focused(row, role="push button")
        phone.find("Back", role="push button", timeout=5)
        leave_with_back(phone, lambda: shows(phone, "Media", "push button"), title)
    # A link not marked for the desktop's browser opens in the program's own web screen.
    phone.press_focused("Rates")
    phone.find("Web page", timeout=10)
    screens.check("settings Rates")
    phone.press("Escape")
    wait_until(lambda: not [c for c in phone.all_controls() if c.name == "Web page"], 5, "Esc leaving the web screen")
    phone.find("Media", role="push button", timeout=5)
    assert "Rates" not in "".join(l for l in phone.log().splitlines() if "could not be opened" in l)
    screens.check("settings again")
    screens.assert_legible()
    assert phone.stop() == 0
    # Nor after a restart: the top bar starts with its own four pages.
    phone.start()
    wait_until(lambda: [c.name for c in phone.all_controls() if c.role == "check box"][:4] == list(PAGES), 10,
               "the top bar's four pages after a restart")
    assert phone.stop() == 0


def contacts_screens(phone, screens):
    """The contacts page's New opens the editor; a contact saved there opens on its card, which
    has one way back; Esc leaves each."""
    phone.open_page("Contacts")
    phone.press_focused("New", role="push button")
    first = phone.find("First name", role="text", timeout=5)
    screens.check("contacts editor")
    phone.type(first, "Ada")
    phone.type(phone.find("Last name", role="text", timeout=5), "Byron")
    phone.press_focused("Add SIP address", role="push button")
    phone.type(phone.find("SIP address", role="text", timeout=5), "ada@127.0.0.1")
    screens.check("contacts editor filled in")
    phone.press_focused("Save", role="push button")
    wait_until(lambda: not [c for c in phone.all_controls() if c.name == "First name"], 5, "Save leaving the editor")
    # The saved contact's row opens its card, which has a single Back; Esc leaves it.
    row = phone.find("Ada Byron", timeout=10, exact=False)
    phone.click(row)
    phone.find("ada@127.0.0.1", timeout=5, exact=False)
    screens.check("contact card")
    backs = [c for c in phone.all_controls() if c.role == "push button" and c.name == "Back"]
    assert len(backs) == 1, f"the card offers {len(backs)} Back buttons"
    phone.press("Escape")
    wait_until(lambda: not [c for c in phone.all_controls() if c.role == "push button" and c.name == "Back"], 5,
               "Esc leaving the card")
    phone.find("New", role="push button", timeout=5)
    row_buttons(phone, screens)
    # (Qt's list row keeps reporting the focus it had when the pointer opened the card, so the
    # walk goes on from another page.)
    phone.open_page("Dialpad")


def row_buttons(phone, screens):
    """The contacts list's index letters and the card's buttons of a number are controls of their
    own: a letter scrolls the list, the card's Chat opens the conversation, which the top bar's
    Back leaves for the card."""
    def index_letters():
        return [c for c in phone.all_controls() if c.role == "push button" and len(c.name) == 1 and c.name.isalpha()]

    # The strip is laid out again once the list has its rows back after the card: wait for it.
    wait_until(lambda: len(index_letters()) >= 26, 10, "the contacts list's index offering its 26 letters")
    letters = index_letters()
    phone.click(phone.find("B", role="push button", timeout=5))
    phone.find("Ada Byron", timeout=5, exact=False)
    phone.click(phone.find("Ada Byron", timeout=5, exact=False))
    phone.find("ada@127.0.0.1", timeout=5, exact=False)
    for name in ("Call", "Chat"):
        phone.find(name, role="push button", timeout=5)
    # (pressed as a pointer does: the card's row keeps reporting the focus, see below)
    phone.click(phone.find("Chat", role="push button"))
    phone.find("Message", role="text", timeout=10)
    screens.check("contact card chat")
    leave_with_back(phone, lambda: not shows(phone, "Message", "text"), "the card's chat")
    phone.find("ada@127.0.0.1", timeout=5, exact=False)
    phone.press("Escape")
    phone.find("New", role="push button", timeout=5)


def new_message_screen(phone, screens):
    """The Messages page's New Message opens the new message's screen inside the page; the top
    bar's Back leaves it."""
    phone.open_page("Messages")
    phone.press_focused("New Message", role="push button")
    phone.find("To", role="text", timeout=10)
    screens.check("new message")
    leave_with_back(phone, lambda: not [c for c in phone.all_controls() if c.role == "text" and c.name == "To"],
                    "the new message")
    phone.find("New Message", role="push button", timeout=5)
    phone.open_page("Dialpad")


def long_name_conversation(j, phone, screens):
    """A message to an address too long for the conversation's title and for its row in the
    Messages list: both end the name with an ellipsis inside their room, the whole name still
    read out; the row's name, date and preview stand out from the page's light ground."""
    phone.press_focused("Messages", role="check box")
    phone.press_focused("New Message", role="push button")
    to = phone.find("To", role="text", timeout=10)
    phone.type(to, LONG_NAME)
    phone.press("Enter")
    message = phone.find("Message", role="text", timeout=10)
    phone.type(message, PREVIEWED)
    wait_until(lambda: message.text() == PREVIEWED, 5, f"the message field showing {PREVIEWED!r}")
    phone.press_focused("Send", role="push button")
    title = wait_until(lambda: next((c for c in phone.all_controls() if c.role == "label" and c.name == LONG_NAME),
                                    None), 10, "the conversation's title")
    screens.check("conversation with a long name")
    # (what the title reads out is the whole name: only its picture shows the cut)
    # (on the top bar's gradient, told from the ground of its own row)
    assert_ends_with_ellipsis(j, title.extents(), "the conversation's title", by_row=True)
    leave_with_back(phone, lambda: shows(phone, "New Message", "push button"), "the conversation")
    row = wait_until(lambda: next((c for c in phone.controls() if c.role == "table cell" and c.name == LONG_NAME),
                                  None), 10, "the conversation's row named in full")
    settled(row)
    # (the page's button with the focus, as the pages were met above)
    phone.press_focused("Messages", role="check box")
    screens.check("page Messages with a conversation")
    # The name stands from the row's 55th column to where the date's column begins.
    x, y, w, h = row.extents()
    assert_ends_with_ellipsis(j, (x + 55, y, w - 55 - 110, h // 2), "the row's name")
    phone.press_focused("Dialpad", role="check box")


def assert_ends_with_ellipsis(j, box, what, by_row=False):
    j.desktop.wait_still(*box, what=what)
    runs = ink_runs(j.desktop.pixels(*box), box[2], by_row)
    j.note(f"{what}: ink runs {runs}")
    assert ends_with_ellipsis(runs), f"{what} does not end with an ellipsis: {runs}"


def shows(phone, name, role=None):
    """Whether a control of that name (and role) shows now."""
    return any(c.name == name and (role is None or c.role == role) for c in phone.all_controls())


def leave_with_back(phone, left, what):
    """The top bar's Back pressed: `left` (a check of the screen under it) comes true. (Pressed as
    a pointer does: a list's current row keeps reporting the focus, which Tab cannot be seen to
    move on from.)"""
    phone.click(phone.find("Back", role="push button", timeout=5))
    wait_until(left, 5, f"the top bar's Back leaving {what}")


def open_more_entry(phone, entry):
    """More (Tab, Space), then the entry with the arrow keys and Enter."""
    phone.press_focused("More", role="push button")
    phone.find("More", role="list", timeout=5)
    item = phone.arrow_to(entry, role="list item")
    phone.press("Enter")
    wait_until(lambda: "showing" not in item.states() or not on_window(phone, item), 5, f"the menu closed on {entry}")


def on_window(phone, control):
    """Whether any part of the control lies inside the program's window."""
    try:
        wx, wy, ww, wh = phone.window.extents()
        x, y, w, h = control.extents()
    except Exception:  # gone with its screen
        return False
    return w > 0 and h > 0 and x < wx + ww and y < wy + wh and x + w > wx and y + h > wy


# What AT-SPI reports for a control whose program gave it no role.
ROLELESS = {"invalid", "unknown"}

# Roles that show a text or a picture of their own to be read.
SHOWN_ROLES = ACTED_ON | {"label", "static", "paragraph", "heading"}

TEXT_ROLES = {"label", "static", "paragraph", "heading", "text", "password text"}

# Rows that draw their texts themselves: measured text by text.
ROWS = {"table cell"}


def own_text(control):
    """The text a label or field holds itself, without the name it is known by."""
    try:
        text = control.accessible.queryText()
        return text.getText(0, text.characterCount)
    except Exception:  # no text of its own
        return ""


SCROLLING_ROLES = ("list", "scroll pane", "table", "tree table")


def below_in_a_list(phone, control):
    """A row further down a list that shows on the window: the list scrolls it into view when the
    focus reaches it, so it is rightly reported as showing."""
    try:
        wx, wy, ww, wh = phone.window.extents()
        x, y, w, h = control.extents()
        if not (x < wx + ww and x + w > wx and y >= wy + wh):
            return False
        parent = control.accessible.parent
        for _ in range(12):
            if parent is None:
                return False
            if parent.getRoleName() in SCROLLING_ROLES:
                return on_window(phone, Control(parent))
            parent = parent.parent
    except Exception:  # gone with its screen
        return False
    return False


class Screens:
    """Pictures and checks of each screen as the user meets it."""

    def __init__(self, j, phone):
        self.j, self.phone = j, phone
        self.count = 0
        self.faint = []
        os.makedirs(os.path.join(j.output, "screens"), exist_ok=True)

    def check(self, label):
        j, phone = self.j, self.phone
        self.count += 1
        j.note(f"screen {self.count}: {label}")
        safe = "".join(c if c.isalnum() else "-" for c in label)
        # Only once the screen has settled: a control that is still sliding in is outside.
        self._outside = []
        try:
            controls = wait_until(lambda: self._settled(), 5, f"{label} settled inside the window")
        except Exception:
            raise AssertionError(f"{label}: controls outside the window reported as showing: {self._outside}")
        wx, wy, ww, wh = phone.window.extents()
        # The accessibility bus tells where controls will be; a page still sliding in is only
        # seen in the picture.
        j.desktop.wait_still(wx, wy, ww, wh, what=f"{label}'s picture")
        j.desktop.screenshot(os.path.join(j.output, "screens", f"{self.count:02d}-{safe}.png"))
        bar = 45
        colours = j.desktop.colours(wx, wy + bar, ww, wh - bar)
        assert colours > 2, f"{label}: a blank screen ({colours} colours under the top bar)"
        raw = [f"{c!r} {c.text()!r}" for c in controls
               if RAW_KEY.search(c.name) or (c.role in ("label", "text") and RAW_KEY.search(c.text()))]
        assert not raw, f"{label}: raw text keys shown: {raw}"
        # (a row that takes no input, such as a section header, is no control)
        nameless = [f"{c!r} at {c.extents()}" for c in controls if c.role in ACTED_ON and not c.name.strip()
                    and "enabled" in c.states() and (c.role != "list item" or "selectable" in c.states())]
        assert not nameless, f"{label}: controls without a name: {nameless}"
        # A control a screen reader cannot say what it is of.
        roleless = [f"{c!r} at {c.extents()}" for c in controls if c.role in ROLELESS]
        assert not roleless, f"{label}: controls without a role: {roleless}"
        # Told for every screen at the end, so that one run shows all that is faint.
        self.faint.extend(f"{label}: {f}" for f in self._faint(controls))

    def lit(self, label, button):
        """A checked button without the focus measured on its own (with the rest, told at the end)."""
        box = self._on_window(button)
        assert box is not None, f"{label}: not on the window"
        self.j.desktop.wait_still(*box, what=label)
        measured = contrast.measure(self.j.desktop.pixels(*box), box[2])
        assert measured is not None, f"{label}: nothing drawn on its ground"
        background, foreground, ratio, ink = measured
        self.j.note(f"{label}: {ratio:.2f}:1 ({foreground} on {background}, {ink} px high)")
        if ratio < contrast.threshold(ink):
            self.faint.append(f"{label}: {button!r} {ratio:.2f}:1 ({foreground} on {background}, {ink} px high) at {box}")

    def assert_legible(self):
        assert not self.faint, "texts or controls below the contrast thresholds:\n" + "\n".join(self.faint)

    def _faint(self, controls):
        """The shown texts and controls whose box does not reach its contrast threshold."""
        desktop = self.j.desktop
        faint = []
        for c in controls:
            if c.role in ROWS:
                faint.extend(self._faint_row(c))
                continue
            if c.role not in SHOWN_ROLES or not (c.name.strip() or c.text().strip()):
                continue
            # A control that takes no input (Send before there is anything to send) need not
            # stand out (WCAG: inactive components are exempt).
            if c.role in ACTED_ON and "enabled" not in c.states():
                continue
            # An empty label or field shows nothing to read (its name is for screen readers).
            if c.role in TEXT_ROLES and not own_text(c).strip():
                continue
            box = self._on_window(c)
            if box is None:
                continue
            measured = contrast.measure(desktop.pixels(*box), box[2])
            if measured is None:
                continue
            background, foreground, ratio, ink = measured
            if ratio < contrast.threshold(ink):
                faint.append(f"{c!r} {ratio:.2f}:1 ({foreground} on {background}, {ink} px high) at {box}")
        return faint

    def _faint_row(self, row):
        """The texts of a list's row (the name, date and preview the row draws itself, which the
        accessibility bus does not give one by one) that do not reach their threshold."""
        box = self._on_window(row)
        if box is None:
            return []
        left, top, width, height = box
        faint = []
        for (x, y, w, h), measured in contrast.measure_parts(self.j.desktop.pixels(*box), width):
            if measured is None:
                continue
            background, foreground, ratio, ink = measured
            if ratio < contrast.threshold(ink):
                faint.append(f"{row!r}'s text {ratio:.2f}:1 ({foreground} on {background}, {ink} px high) at "
                             f"{(left + x, top + y, w, h)}")
        return faint

    def _on_window(self, c):
        """The part of the control's box on the window (a row scrolled below it is not seen), as
        (x, y, width, height), or None for a sliver at the window's edge (which tells nothing of
        how it reads) or a control gone with its screen."""
        wx, wy, ww, wh = self.phone.window.extents()
        try:
            x, y, w, h = c.extents()
        except Exception:  # gone with its screen
            return None
        left, top = max(x, wx), max(y, wy)
        right, bottom = min(x + w, wx + ww), min(y + h, wy + wh)
        if (right - left) * (bottom - top) * 2 < w * h or right - left < 4 or bottom - top < 4:
            return None
        return left, top, right - left, bottom - top

    def _settled(self):
        controls = self.phone.all_controls()
        outside = [c for c in controls
                   if c.role in ACTED_ON and not on_window(self.phone, c) and not below_in_a_list(self.phone, c)]
        if outside:
            self._outside = outside
            return None
        return controls
