"""A full disk: the data root on a small tmpfs, filled to the last byte after the first start has
set up alice's account. Switching Silent mode on the Preferences screen then shows in the window
that the settings could not be saved, the preferences file stays whole (it parses, with the
same bytes, before and after), and once space is freed a restart reads it with Silent mode as it
was before the change. A keychain cut in half by a crash is then set aside on the next start, and
the window says so and that the account's password is lost."""

import errno
import glob
import os
import plistlib
import subprocess

from harness.driver import settled
from harness.processes import Timeout, wait_until

TIMEOUT = 150
# Room for what a first start writes (databases, preferences, logs), with little to spare.
TMPFS_SIZE = "24m"
# Where no tmpfs can be mounted: smaller than the preferences file.
SIZE_LIMIT = 4096
SETTING = "Silent mode"
SETTING_KEY = "silentMode"


def run(j):
    home = os.path.join(j.work, "data-full")
    os.makedirs(home)
    mounted = None
    if not os.environ.get("SOFTPHONE_JOURNEY_NO_MOUNT"):
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={TMPFS_SIZE},mode=0700", "tmpfs", home],
                                 capture_output=True, text=True)
    if mounted is not None and mounted.returncode == 0:
        j.note(f"data root on a {TMPFS_SIZE} tmpfs")
        try:
            on_full_disk(j, home, refuse=fill)
        finally:
            # Detached at once, gone when a program still running there has ended.
            subprocess.run(["umount", "--lazy", home], capture_output=True)
        return
    # Where no tmpfs may be mounted (no privilege), the running program's file-size limit stands in
    # for the full disk: its writes beyond it fail (EFBIG) as a full disk's do (ENOSPC).
    j.note("no tmpfs (" + (mounted.stderr.strip() if mounted else "not asked") + "): "
           f"the program's file size limited to {SIZE_LIMIT} bytes instead")
    on_full_disk(j, home, refuse=limit_file_size)


def on_full_disk(j, home, refuse):
    kamailio = j.kamailio
    phone = j.softphone(home=home).start()
    phone.set_up_account(kamailio.server(), "alice", "alice-secret")
    kamailio.wait_registered("alice", timeout=10)
    preferences = preferences_file(home)
    shown_before = setting_shown(j, phone)
    before = read_preferences(preferences)
    j.note(f"{SETTING} shows {shown_before!r}, stored {before['parsed'].get(SETTING_KEY)!r}")

    undo = refuse(j, phone, home)
    switch = phone.find(SETTING, role="push button")
    phone.click(switch)
    notice = phone.wait_text("could not be saved", timeout=10)
    j.step("not saved notice")
    j.note(f"notice: {notice.name}")
    assert "Your settings" in notice.name, "the notice does not say what was not saved"
    after = read_preferences(preferences)
    changed = {key for key in before["parsed"].keys() | after["parsed"].keys()
               if before["parsed"].get(key) != after["parsed"].get(key)}
    assert after["bytes"] == before["bytes"], f"the preferences file changed on a full disk: {sorted(changed)}"
    assert not leftovers(home), f"files left beside the stores: {leftovers(home)}"
    read_notices(phone, ["could not be saved"])
    assert phone.stop() == 0

    undo()
    j.step("restart with space")
    phone.start()
    kamailio.wait_registered("alice", timeout=10)
    assert setting_shown(j, phone) == shown_before, f"{SETTING} not as it was before the full disk"
    assert read_preferences(preferences)["parsed"].get(SETTING_KEY) == before["parsed"].get(SETTING_KEY)
    assert not glob.glob(os.path.join(home, "**", "*.corrupt-*"), recursive=True), "a store was set aside"
    assert phone.stop() == 0

    # A crash's worth of damage to the keychain: the next start says it set the file aside and
    # that alice's password is gone, in the window (this desktop has no notification service).
    keychain = os.path.join(home, "Keychain", "keychain.plist")
    with open(keychain, "r+b") as file:
        file.truncate(os.path.getsize(keychain) // 2)
    j.step("restart with a damaged keychain")
    phone.start()
    read_notices(phone, ["keychain.plist was damaged", "The saved password of the account alice@"], j)
    assert glob.glob(keychain + ".corrupt-*"), "the damaged keychain was not kept aside"
    assert phone.stop() == 0


def preferences_file(home):
    found = glob.glob(os.path.join(home, "Library", "Preferences", "*.plist"))
    assert len(found) == 1, f"preferences files: {found}"
    return found[0]


def read_preferences(path):
    """The file's bytes and what they parse to; a file that does not parse fails the journey."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        parsed = plistlib.loads(data)
    except Exception as error:
        raise AssertionError(f"the preferences file ({len(data)} bytes) does not parse: {error}")
    assert isinstance(parsed, dict), "the preferences file holds no dictionary"
    return {"bytes": data, "parsed": parsed}


def setting_shown(j, phone):
    """Opens More, Settings, Preferences and answers what the setting's switch shows."""
    phone.click(phone.find("More"))
    phone.click(phone.find("Settings", role="list item"))
    # The menu stays open when its choice is the page already shown: Esc closes it.
    try:
        wait_until(lambda: not more_menu_open(phone), 2, "the More menu closed")
    except Timeout:
        phone.press("Escape")
        wait_until(lambda: not more_menu_open(phone), 5, "the More menu closed by Esc")
    # The screen's row, clicked as a user does.
    phone.mouse_click(phone.find("Preferences", role="filler"))
    switch = phone.find(SETTING, role="push button")
    j.step("preferences screen")
    return switch.description


def read_notices(phone, texts, j=None, timeout=10):
    """The window's notices, one after the other, each closed with its OK, until each of `texts`
    was shown."""
    left = list(texts)

    def showing(text):
        return any(text in control.name for control in phone.all_controls())
    while left:
        shown = wait_until(lambda: next((text for text in left if showing(text)), None), timeout,
                           f"a notice saying one of {left}")
        if j:
            j.step(f"notice {shown}")
        ok = phone.find("OK", timeout=timeout)
        # The alert slides in: clicked where it came to rest, as a user's pointer would.
        settled(ok)
        phone.click(ok)
        wait_until(lambda: not showing(shown), 5, f"the notice {shown!r} closed")
        left.remove(shown)


def more_menu_open(phone):
    return any(c.name == "More" and c.role == "list" for c in phone.all_controls())


def fill(j, phone, home):
    """Writes a file until the filesystem takes no byte more; answers how to free the space."""
    path = os.path.join(home, "filler")
    with open(path, "wb", buffering=0) as filler:
        for size in (1 << 20, 4096, 1):
            block = b"\0" * size
            try:
                while True:
                    filler.write(block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
    j.note(f"tmpfs filled ({os.path.getsize(path)} bytes of filler)")
    return lambda: os.remove(path)


def limit_file_size(j, phone, home):
    """Limits the running program's file size below its preferences' size; the next start has no
    such limit."""
    subprocess.run(["prlimit", f"--pid={phone.process.pid}", f"--fsize={SIZE_LIMIT}:"], check=True)
    return lambda: None


def leftovers(home):
    return [name for name in glob.glob(os.path.join(home, "**", ".*.tmp-*"), recursive=True)]
