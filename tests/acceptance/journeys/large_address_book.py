"""A large address book as a user meets it: 10,000 vCards in the address-book folder of a fresh
data root; the program starts and registers, the contacts page lists them as they are read (the
first rows read over the accessibility bus: a name with a photo, a name with accents), the search
finds the last of them, and SIGTERM ends the program at once while the address book still loads."""

import base64
import os
import struct
import time
import zlib

from harness import driver
from harness.processes import wait_until

TIMEOUT = 200
PEOPLE = 10000
SEARCHED = f"Person{PEOPLE:05d}"


def png(width=8, height=8, rgb=(200, 40, 40)):
    """A small solid PNG, as a phone's address book keeps a photo."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def card(last, first, phone, photo=None):
    lines = ["BEGIN:VCARD", "VERSION:3.0", f"N:{last};{first};;;", f"FN:{first} {last}", f"TEL;TYPE=CELL:{phone}"]
    if photo:
        encoded = base64.b64encode(photo).decode()
        lines.append("PHOTO;ENCODING=b;TYPE=PNG:" + encoded)
    lines.append("END:VCARD")
    return "\r\n".join(lines) + "\r\n"


def write_address_book(folder, people_count=PEOPLE):
    """One file per person, named by its record id, as the program keeps them."""
    os.makedirs(folder, exist_ok=True)
    people = {1: card("Abbott", "Aaron", "+15550000001", photo=png()),
              2: card("Abélard", "Élodie", "+15550000002")}
    for record in range(3, people_count + 1):
        people[record] = card(f"Person{record:05d}", f"Given{record}", f"+1555{record:07d}")
    for record, text in people.items():
        with open(os.path.join(folder, f"{record}.vcf"), "w", encoding="utf-8") as out:
            out.write(text)


def contacts_list(phone, timeout=20):
    """The contacts page's list, once it has rows."""
    return wait_until(lambda: next((c for c in driver.controls_beside_long_lists(phone)
                                    if c.role == "list" and c.accessible.childCount > 0), None),
                      timeout, "the contacts list with rows")


def run(j):
    home = os.path.join(j.work, "data-large")
    write_address_book(os.path.join(home, "AddressBook"))
    j.note(f"{PEOPLE} vCards written")
    phone = j.softphone(home=home).start()
    phone.set_up_account(j.kamailio.server(), "alice", "alice-secret")
    j.kamailio.wait_registered("alice", timeout=20)
    j.step("registered")

    phone.click(driver.find_beside_long_lists(phone, "Contacts", role="check box", timeout=10))
    rows = contacts_list(phone)
    # The section titles are rows too.
    top = ["A", "Aaron Abbott", "Élodie Abélard", "P", "Given3 Person00003"]
    shown = []

    def top_rows():
        shown[:] = [r.name for r in driver.rows_shown(rows)][:len(top)]
        return shown == top
    wait_until(top_rows, 20, f"the first contacts at the top of the list (shows {shown})")
    photo = wait_until(lambda: next((r for r in driver.rows_shown(rows)
                                     if r.name == "Aaron Abbott" and r.description == "Photo"), None),
                       20, "Aaron Abbott's row telling of his photo")
    assert not [r for r in driver.rows_shown(rows) if r.name == "Élodie Abélard" and r.description], \
        "a contact without a photo tells of one"
    j.step(f"list shows {photo.name}")

    search = driver.find_beside_long_lists(phone, "Search", role="text", timeout=10)
    phone.type(search, SEARCHED)
    # The last card of the folder is read last: found, it shows that every page arrived.
    found = phone.find(f"Given{PEOPLE} {SEARCHED}", role="list item", timeout=60)
    assert len([c for c in phone.all_controls() if c.role == "list item"]) == 1, "the search found more than one"
    j.step(f"search finds {found.name}")
    assert phone.stop() == 0

    # Again on the same data root, ended while the address book is still being read.
    phone = j.softphone(home=home).start()
    started = time.monotonic()
    status = phone.stop(timeout=10)
    took = time.monotonic() - started
    j.note(f"SIGTERM while loading: status {status} after {took:.2f} s")
    assert status == 0, f"SIGTERM while loading ended the program with status {status}"
    assert took < 5, f"SIGTERM while loading took {took:.1f} s"
