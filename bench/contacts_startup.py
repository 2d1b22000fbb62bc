#!/usr/bin/python3
"""Start-up and scrolling with a large address book: contacts_startup.py [--softphone PATH] [--people N ...].

Starts the optimised program (build/) with the build's settings on a private X server and sound
server and sets alice's account up through its screens against a Kamailio that challenges every
request. Then, on copies of that data root with 0 and each N vCards in the address-book folder,
starts it again and prints the time from the start of the process to its registration (the
registrar's 200, from the program's log) and its ratio to the start with none. With the largest N
it then scrolls the contacts page with the keyboard (Page Down, End, Home) from its first rows
until every person is in the list, and then again, and after each key times a few round trips over
the accessibility bus, which the program's GUI thread answers: the longest of these, while the
address book arrives and after, is the longest pause a user meets, printed beside the round trip at
rest (the floor)."""

import argparse
import datetime
import os
import shutil
import statistics
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "acceptance"))

from harness import driver  # noqa: E402
from harness.journey import Journey  # noqa: E402
from harness.processes import wait_until  # noqa: E402
from journeys import large_address_book  # noqa: E402

REGISTERED = "on_reg_state acc_id:0 status=200"
PAGE_DOWN, END, HOME = 0xFF56, 0xFF57, 0xFF50


def registrations(phone, log_name=None):
    """The registrar's 200s in the log that the program's next (or current) run writes to: the
    programs of one journey share it."""
    path = phone.journey.processes.log_path(log_name or phone.log_name)
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as log:
        return [line for line in log if REGISTERED in line]


def registered_at(phone, before):
    """The wall-clock time of the program's first registration after the `before` earlier ones
    (runs on one data root share a log), from its log."""
    line = wait_until(lambda: registrations(phone)[before:][:1] and registrations(phone)[before], 60,
                      "the registrar's 200 in the program's log")
    stamp = " ".join(line.split()[:2])
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp()


def start_to_registered(j, template, people, repetition):
    home = os.path.join(j.work, f"data-{people}")
    if repetition == 0:
        shutil.copytree(template, home)
        if people:
            large_address_book.write_address_book(os.path.join(home, "AddressBook"), people)
    phone = j.softphone(home=home)
    before = len(registrations(phone, f"softphone-{phone.runs + 1}"))
    began = time.time()
    phone.start()
    took = registered_at(phone, before) - began
    return phone, took


def round_trip(control, times=1):
    """The longest of `times` successive questions that the program's GUI thread answers (the
    list's place on the screen: never cached on this side)."""
    longest = 0.0
    for _ in range(times):
        began = time.perf_counter()
        control.accessible.queryComponent().getExtents(0)
        longest = max(longest, time.perf_counter() - began)
    return longest


def keys_until(phone, rows, keys, done, deadline):
    """Presses the keys in turn until `done()` (checked after each round) or the deadline; after
    each key, the longest of a few round trips. Returns the pauses."""
    pauses = []
    while time.monotonic() < deadline:
        for key in keys:
            rows_key(phone, rows, key, pauses)
        if done():
            return pauses
    raise AssertionError("the address book still arriving at the deadline")


def rows_key(phone, rows, key, pauses):
    phone.key_sym(key)
    # The key and the question travel apart (X and D-Bus): a few questions cover its handling.
    pauses.append(round_trip(rows, times=4))


def scroll_pauses(j, phone, people):
    phone.click(driver.find_beside_long_lists(phone, "Contacts", role="check box", timeout=10))
    rows = large_address_book.contacts_list(phone)
    rest = [round_trip(rows) for _ in range(50)]
    # From the search field the Tab key goes on to the list, as it does for a user.
    phone.focus(driver.find_beside_long_lists(phone, "Search", role="text", timeout=10))
    phone.press("Tab")
    wait_until(lambda: "focused" in rows.states(), 5, "the contacts list taking the focus")
    first = rows.accessible.childCount
    # Every person is a row, and so is each section's title: the list is whole once it holds
    # more rows than people.
    arriving = keys_until(phone, rows, [PAGE_DOWN] * 15 + [END, HOME], lambda: rows.accessible.childCount > people,
                          time.monotonic() + 180)
    after = keys_until(phone, rows, [PAGE_DOWN] * 150 + [END, HOME] * 10 + [PAGE_DOWN] * 150, lambda: True,
                       time.monotonic() + 60)
    return statistics.median(rest), max(rest), first, arriving, after


def measure(j, counts, repetitions):
    phone = j.alice_set_up()
    assert phone.stop() == 0
    template = phone.home
    runs = {people: [] for people in [0] + counts}
    # Interleaved, so a slow moment of the machine falls on every count alike; medians printed.
    for repetition in range(repetitions):
        for people in runs:
            phone, took = start_to_registered(j, template, people, repetition)
            runs[people].append(took)
            if people == counts[-1] and repetition == repetitions - 1:
                floor, rest_max, first, arriving, after = scroll_pauses(j, phone, people)
            assert phone.stop() == 0
    starts = {people: statistics.median(times) for people, times in runs.items()}
    print(f"{'vCards':>8}{'start to registered (s), median of ' + str(repetitions):>40}{'ratio to none':>15}  runs")
    for people, took in starts.items():
        print(f"{people:>8}{took:>40.3f}{took / starts[0]:>15.2f}  " + " ".join(f"{t:.3f}" for t in runs[people]))
    print(f"scrolling {counts[-1]} contacts (round trip at rest {floor * 1000:.1f} ms, longest "
          f"{rest_max * 1000:.1f} ms; goal: no pause over 100 ms):")
    for label, pauses in [(f"while arriving (from {first} rows)", arriving), ("after", after)]:
        print(f"  {label}, {len(pauses)} keys: longest pause {max(pauses) * 1000:.1f} ms, "
              f"median {statistics.median(pauses) * 1000:.1f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--softphone", default=os.path.join(SOURCE, "build", "src", "app", "softphone"),
                        help="the program to measure (default: the optimised build's)")
    parser.add_argument("--people", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--repetitions", type=int, default=5)
    options = parser.parse_args()
    return Journey("contacts-startup", softphone=options.softphone, timeout=300).run(
        lambda j: measure(j, sorted(options.people), options.repetitions))


if __name__ == "__main__":
    sys.exit(main())
