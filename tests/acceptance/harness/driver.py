"""The program as a user meets it: started as its own process on the journey's desktop, its
controls found by accessible name and role over AT-SPI, clicked and typed into with real input
events, and what it shows read back the same way."""

import re
import signal
import subprocess
import time

from .processes import Timeout, wait_until

# Lines in the program's output that fail a journey whatever it checks: a sanitizer's report, or
# Qt's warnings about a widget, timer or object used from another thread than its own.
FATAL_LOG_LINES = [
    r"ERROR: AddressSanitizer",
    r"ERROR: LeakSanitizer",
    r"runtime error:",
    r"Cannot create children for a parent that is in a different thread",
    r"QWidget::repaint: Recursive repaint",
    r"Timers cannot be started from another thread",
    r"Timers cannot be stopped from another thread",
    r"It is not safe to use pixmaps outside the GUI thread",
    r"Cannot send events to objects owned by a different thread",
]

KEYS = {"Enter": 0xFF0D, "Return": 0xFF0D, "Escape": 0xFF1B, "Esc": 0xFF1B, "Tab": 0xFF09,
        "BackSpace": 0xFF08, "Delete": 0xFFFF, "Home": 0xFF50, "End": 0xFF57, "Down": 0xFF54, "Up": 0xFF52}

# Actions that press a control, in the order they are tried. An item of a list or table is
# clicked with the mouse instead: its "Toggle" only selects it, where a user's click opens it.
PRESS_ACTIONS = ("press", "click", "activate", "toggle", "showmenu")
MOUSE_ROLES = ("list item", "table cell", "tree item")
ROW_ROLES = MOUSE_ROLES


def _pyatspi():
    # Imported once the journey's buses exist: it connects to the accessibility bus at import.
    import pyatspi
    return pyatspi


def settled(control):
    """Waits until the control stays where it is for a fifth of a second (a screen or alert
    sliding in is clicked where it comes to rest, as a user's pointer would)."""
    last = [None]

    def resting():
        now = control.extents()
        rested, last[0] = now == last[0], now
        return rested
    wait_until(resting, 5, f"{control} at rest", interval=0.2)


class Control:
    """One accessible object and what a test reads of it. A control whose screen went reads as
    empty: a wait on it goes on until its deadline, as for a control not shown yet."""

    def __init__(self, accessible):
        self.accessible = accessible

    def _read(self, reading):
        from gi.repository import GLib
        try:
            return reading() or ""
        except GLib.GError:
            return ""

    @property
    def name(self):
        return self._read(lambda: self.accessible.name)

    @property
    def role(self):
        return self._read(self.accessible.getRoleName)

    @property
    def description(self):
        return self._read(lambda: self.accessible.description)

    def text(self):
        """What it shows: its text; for a label that has none to offer, its description (a label
        named for what it is describes what it shows), else its name."""
        def shown():
            try:
                text = self.accessible.queryText()
                return text.getText(0, text.characterCount)
            except NotImplementedError:
                return self.description or self.name
        return self._read(shown)

    def states(self):
        pyatspi = _pyatspi()
        return set(self._read(lambda: {pyatspi.stateToString(s) for s in self.accessible.getState().getStates()}))

    def extents(self):
        pyatspi = _pyatspi()
        box = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def actions(self):
        try:
            action = self.accessible.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def __repr__(self):
        return f"[{self.role}] {self.name!r}"


class Softphone:
    """The built `softphone` on the journey's desktop, sound server and data root."""

    def __init__(self, journey, executable, settings, home, arguments=()):
        self.journey = journey
        self.executable = executable
        self.settings = settings
        self.home = home
        self.arguments = list(arguments)
        self.process = None
        self.runs = 0
        self._app = None

    # -- life -----------------------------------------------------------------------------------
    def start(self, timeout=60):
        """Starts the program and waits until its window shows in the accessibility tree."""
        j = self.journey
        self.runs += 1
        env = j.desktop.a11y_env()
        env.update(j.sound.client_env())
        env.update(j.sanitizer_env())
        env["SOFTPHONE_HOME"] = self.home
        argv = [self.executable, "--verbose", "--settings", self.settings, *self.arguments]
        self.log_name = f"softphone-{self.runs}"
        self.process = j.processes.start(self.log_name, argv, env=env)
        self._app = None
        wait_until(self._find_app, timeout, "the program in the accessibility tree")
        self.window = wait_until(self._showing_window, timeout, "the program's window showing")
        j.desktop.focus(self.x_window())
        return self

    def _find_app(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the program ended at its start with status {self.process.returncode}")
        pyatspi = _pyatspi()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    self._app = app
                    return app
            except Exception:  # an application that left meanwhile
                continue
        return None

    def _showing_window(self):
        for i in range(self._app.childCount):
            child = self._app.getChildAtIndex(i)
            if child is not None and "showing" in Control(child).states():
                return Control(child)
        return None

    def freeze(self, seconds):
        """Stops the whole program for `seconds` (SIGSTOP, then SIGCONT), as a machine too loaded
        to run it for a while does; the length of the freeze is what is tested, not a wait."""
        self.process.send_signal(signal.SIGSTOP)
        try:
            time.sleep(seconds)
        finally:
            self.process.send_signal(signal.SIGCONT)

    def stop(self, timeout=30):
        """SIGTERM, as a desktop's log-out does; the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout)
        except Exception:
            where = self.dump_threads()
            raise AssertionError(f"the program did not end within {timeout} s of SIGTERM (its threads: {where})")
        return self.process.returncode

    def dump_threads(self):
        """Each thread's stack of the running program, written beside its log (gdb attaches for a
        moment): where a program that does not end is stuck. The file's path, or why there is none."""
        path = self.journey.processes.log_path(self.log_name) + ".threads.txt"
        try:
            with open(path, "w") as out:
                subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt 30"],
                               stdout=out, stderr=subprocess.STDOUT, timeout=60, check=False)
        except (OSError, subprocess.SubprocessError) as error:
            return f"not dumped: {error}"
        return path

    def log(self):
        with open(self.journey.processes.log_path(self.log_name), errors="replace") as log:
            return log.read()

    def fatal_log_lines(self):
        pattern = re.compile("|".join(FATAL_LOG_LINES))
        return [line for line in self.log().splitlines() if pattern.search(line)]

    # -- finding --------------------------------------------------------------------------------
    def controls(self, root=None, showing=True, prune=None):
        """Every control under `root` (the window), depth first; hidden subtrees are left out, and
        so are the children of a control for which `prune` (control, accessible) is true."""
        found = []
        stack = [root.accessible if root else self.window.accessible]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                control = Control(node)
                if showing and "showing" not in control.states():
                    continue
                found.append(control)
                if prune and prune(control, node):
                    continue
                stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
            except Exception:  # gone while walking: a screen changed
                continue
        return found

    def windows(self):
        return [Control(self._app.getChildAtIndex(i)) for i in range(self._app.childCount)]

    def all_controls(self):
        """The controls of every showing window (dialogs and menus are windows of their own)."""
        found = []
        for window in self.windows():
            found.extend(self.controls(window))
        return found

    def find(self, name, role=None, timeout=10, exact=True):
        """Waits for a showing control of that accessible name (and role name, e.g. "push button")."""
        def match():
            for control in self.all_controls():
                named = control.name == name if exact else name.lower() in control.name.lower()
                if named and (role is None or control.role == role):
                    control.query = (name, role, exact)
                    return control
            return None
        return wait_until(match, timeout, f"a control {name!r}" + (f" ({role})" if role else ""))

    def wait_text(self, text, timeout=10):
        """Waits until `text` shows anywhere in the program's windows (a name or a text)."""
        def shown():
            for control in self.all_controls():
                if text in control.name or (control.role in ("label", "text", "paragraph", "static")
                                            and text in control.text()):
                    return control
            return None
        return wait_until(shown, timeout, f"{text!r} on the screen")

    def read(self, name, role=None, timeout=10):
        return self.find(name, role, timeout).text()

    # -- input ----------------------------------------------------------------------------------
    def click(self, control):
        """Presses a control through its own accessible action, or a real mouse click at its
        middle when it offers none. A control found by name that a screen rebuilt between the
        finding and the click (its accessible object is gone) is found again and pressed."""
        try:
            self._press(control)
        except NotImplementedError:
            query = getattr(control, "query", None)
            if query is None:
                raise
            name, role, exact = query
            self._press(self.find(name, role=role, timeout=10, exact=exact))

    def _press(self, control):
        actions = [a.lower() for a in control.actions()] if control.role not in MOUSE_ROLES else []
        for wanted in PRESS_ACTIONS:
            if wanted in actions:
                control.accessible.queryAction().doAction(actions.index(wanted))
                return
        self.mouse_click(control)

    def mouse_click(self, control):
        # A pointer clicks where the control comes to rest: a press on an alert or screen still
        # sliding in lands beside it on a loaded machine.
        settled(control)
        x, y, width, height = control.extents()
        _pyatspi().Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")

    def scroll(self, control, notches):
        """Turns the mouse wheel over the middle of `control`: down for positive `notches`."""
        x, y, width, height = control.extents()
        button = "b5c" if notches > 0 else "b4c"
        for _ in range(abs(notches)):
            _pyatspi().Registry.generateMouseEvent(x + width // 2, y + height // 2, button)

    def drag(self, control, dy, steps=10):
        """Presses the left button near the top of `control`'s middle, moves the pointer `dy`
        pixels down (up when negative) in steps and lets go there, as a finger pulls a list."""
        pyatspi = _pyatspi()
        x, y, width, height = control.extents()
        x, y = x + width // 2, y + min(30, height // 4)
        pyatspi.Registry.generateMouseEvent(x, y, "abs")
        pyatspi.Registry.generateMouseEvent(x, y, "b1p")
        for step in range(1, steps + 1):
            pyatspi.Registry.generateMouseEvent(x, y + dy * step // steps, "abs")
        pyatspi.Registry.generateMouseEvent(x, y + dy, "b1r")

    def focus(self, control):
        try:
            if control.accessible.queryComponent().grabFocus():
                wait_until(lambda: "focused" in control.states(), 5, f"{control} taking the focus")
                return
        except (NotImplementedError, Timeout):
            pass
        self.mouse_click(control)
        wait_until(lambda: "focused" in control.states(), 5, f"{control} taking the focus after a click")

    def type(self, control, text):
        """Focuses the field and types `text` key by key, as a user would."""
        self.focus(control)
        before = control.text() if control.role != "password text" else None
        for count, character in enumerate(text, 1):
            self.key_sym(ord(character) if ord(character) < 0x100 else 0x01000000 + ord(character))
            # A character outside the keyboard map is typed through a spare key that the next
            # such character takes over: it must have arrived before that one is sent.
            if not ("\x20" <= character <= "\x7e") and before is not None:
                typed = before + text[:count]
                wait_until(lambda: control.text() == typed, 5, f"{control} showing {typed!r}")

    def replace_text(self, control, text):
        """Empties a field the way a user does (to its end, then back-space over what it holds)
        and types `text`."""
        self.focus(control)
        held = control.text()
        if held:
            self.press("End")
            for _ in held:
                self.press("BackSpace")
            wait_until(lambda: control.text() == "", 5, f"{control} emptied")
        self.type(control, text)

    def key_sym(self, keysym):
        pyatspi = _pyatspi()
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    def press(self, key):
        """A named key: "Enter", "Escape", "Tab", ..."""
        self.key_sym(KEYS[key])

    # -- journeys' verbs -------------------------------------------------------------------------
    def set_up_account(self, server, user, password, timeout=10, more=()):
        """Sets up a SIP account through the screens: "Log in" on the log-in screen (or More,
        Account, "Set up account" when the log-in screen is not shown), the account screen's
        Server, User name and Password typed in (and the (title, value) pairs of `more`), then
        Accept."""
        j = self.journey
        try:
            start = self.find("Log in", role="push button", timeout=timeout)
            j.step("log-in screen")
            self.click(start)
        except Timeout:
            self.click(self.find("More", timeout=timeout))
            self.click(self.find("Account", role="list item", timeout=timeout))
            j.step("account menu")
            self.click(self.find("Set up account", timeout=timeout))
        host, _, port = server.partition(":")
        fields = [("Server", host), ("User name", user), ("Password", password), *more]
        if port:
            fields.insert(1, ("Port", port))
        for title, value in fields:
            # (a password field has a role of its own)
            field = self.find(title, role="password text" if title == "Password" else "text", timeout=timeout)
            j.step(f"typing {title}")
            self.replace_text(field, value)
            if title != "Password":
                wait_until(lambda: field.text() == value, 5, f"{title} showing {value!r} (shows {field.text()!r})")
        j.step("account filled in")
        # The header's accept button ("Accept", or "Accept changes" on a settings screen).
        self.click(self.find("Accept", role="push button", timeout=timeout, exact=False))
        j.step("account accepted")

    def open_page(self, name, timeout=10):
        """Shows a page of the top bar ("Dialpad", "Recents", ...) by its button, unless it shows."""
        button = self.find(name, role="check box", timeout=timeout)
        if "checked" not in button.states():
            self.click(button)
            wait_until(lambda: "checked" in button.states(), 5, f"the {name} page shown")
        return button

    def call_from_dial_pad(self, number, timeout=10):
        """Types `number` on the dial pad's number field (its page shown first) and presses Call."""
        self.open_page("Dialpad", timeout=timeout)
        field = self.find("Number", role="text", timeout=timeout)
        self.type(field, number)
        wait_until(lambda: field.text() == number, 5, f"the number field showing {number!r} (shows {field.text()!r})")
        self.click(self.find("Call", role="push button", timeout=timeout))
        self.journey.step(f"calling {number}")

    # -- the keyboard alone -------------------------------------------------------------------------
    def focused(self):
        """The control that holds the keyboard focus in a showing window, or None. A list's or
        table's current row reads as focused also while the focus is on another control, which
        then goes first."""
        row = None
        for control in self.all_controls():
            if "focused" in control.states():
                if control.role not in ROW_ROLES:
                    return control
                row = row or control
        return row

    def tab_to(self, name, role=None, limit=80, exact=True):
        """Presses Tab until the control of that name (and role) holds the focus, as a keyboard
        user moves along a screen; each Tab waits for the focus to move. Fails after `limit` Tabs
        (the control is out of the keyboard's reach)."""
        def matches(control):
            if control is None:
                return False
            named = control.name == name if exact else name.lower() in control.name.lower()
            return named and (role is None or control.role == role)
        def place(control):
            try:
                return (control.role, control.name, control.extents())
            except Exception:  # gone with its screen
                return None
        seen = []
        now = self.focused()
        for _ in range(limit):
            if matches(now):
                return now
            before = place(now) if now else None
            self.press("Tab")
            now = wait_until(lambda: (lambda c: c if c and place(c) != before else None)(self.focused()), 5,
                             f"Tab moving the focus on from {before}")
            seen.append(repr(now))
        raise AssertionError(f"{name!r} not reached in {limit} Tabs; the focus went through {seen}")

    def press_focused(self, name, role=None, key="space", limit=80, exact=True):
        """Tabs to the control and presses it with the keyboard (Space, or Enter)."""
        control = self.tab_to(name, role, limit=limit, exact=exact)
        self.key_sym(0x20 if key == "space" else KEYS[key])
        return control

    def arrow_to(self, name, role="list item", limit=20):
        """In the focused list, presses Down (and then Up) until the item of that name is the
        current one (focused or selected); each press waits for the current item to change."""
        def current():
            for control in self.all_controls():
                if control.role == role and ({"focused", "selected"} & control.states()):
                    return control
            return None
        for key in ("Down", "Up"):
            now = current()
            for _ in range(limit):
                if now is not None and now.name == name:
                    return now
                before = now.name if now else None
                self.press(key)
                try:
                    now = wait_until(lambda: (lambda c: c if c and c.name != before else None)(current()), 2,
                                     f"{key} moving on from {before!r}")
                except Timeout:
                    break  # the end of the list
        raise AssertionError(f"no {role} {name!r} reached with the arrow keys")

    # -- the window -----------------------------------------------------------------------------
    def x_window(self):
        return wait_until(lambda: self.journey.desktop.windows_of(self.process.pid), 10, "the program's X window")[0]

    def minimise(self):
        self._minimised = self.x_window()
        self.journey.desktop.minimise(self._minimised)

    def restore(self):
        self.journey.desktop.restore(self._minimised)

    def describe(self):
        """The showing controls, one a line, indented by depth: what a journey can find."""
        lines = []

        def walk(node, depth):
            if node is None:
                return
            control = Control(node)
            try:
                if "showing" not in control.states():
                    return
                extra = []
                if control.role in ("text", "label", "paragraph"):
                    shown = control.text()
                    if shown and shown != control.name:
                        extra.append(f"text={shown!r}")
                if control.description:
                    extra.append(f"description={control.description!r}")
                lines.append("  " * depth + f"[{control.role}] {control.name!r} " + " ".join(extra))
                for i in range(node.childCount):
                    walk(node.getChildAtIndex(i), depth + 1)
            except Exception as error:
                lines.append("  " * depth + f"(gone: {error})")
        for window in self.windows():
            walk(window.accessible, 0)
        return "\n".join(lines)


# -- long lists -------------------------------------------------------------------------------------
# A list of thousands of rows answers for every row when walked child by child; these read only
# what a user sees of it, as a screen reader's pointer would.
LONG_LIST = 200


def controls_beside_long_lists(phone, root=None):
    """As `Softphone.controls`, but a list of more than LONG_LIST rows is listed without its rows."""
    return phone.controls(root, prune=lambda control, node: control.role == "list" and node.childCount > LONG_LIST)


def find_beside_long_lists(phone, name, role=None, timeout=10):
    """As `Softphone.find`, without walking the rows of long lists."""
    def match():
        for window in phone.windows():
            for control in controls_beside_long_lists(phone, window):
                if control.name == name and (role is None or control.role == role):
                    control.query = (name, role, True)
                    return control
        return None
    return wait_until(match, timeout, f"a control {name!r}" + (f" ({role})" if role else ""))


def rows_shown(list_control, step=8):
    """The rows a list shows, top to bottom, found at points down its middle."""
    pyatspi = _pyatspi()
    x, y, width, height = list_control.extents()
    component = list_control.accessible.queryComponent()
    rows, seen = [], set()
    for at in range(y + 2, y + height - 1, step):
        try:
            child = component.getAccessibleAtPoint(x + width // 2, at, pyatspi.DESKTOP_COORDS)
        except Exception:
            continue
        if child is None:
            continue
        row = Control(child)
        key = (row.name, tuple(row.extents()))
        if row.role == "list item" and key not in seen:
            seen.add(key)
            rows.append(row)
    return rows
