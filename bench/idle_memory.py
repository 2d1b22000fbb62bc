#!/usr/bin/python3
"""Idle memory of the program beside linphonec's: idle_memory.py [--softphone PATH].

Starts the optimised program (build/) with the build's settings on a private X server and sound
server, sets alice's account up through its screens against a Kamailio that challenges every
request, and starts linphonec registered as carol to the same Kamailio. Once both are registered
and the program's start is over, prints the resident memory (VmRSS) of each, its proportional share
(Pss, the libraries shared with other processes divided among them) and the ratio of the program's
figure to linphonec's. Also says whether the OpenGL and web engine libraries are mapped at rest."""

import argparse
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "acceptance"))

from harness.journey import Journey  # noqa: E402
from harness.processes import wait_until  # noqa: E402

# Libraries that only a screen needing them should bring in.
HEAVY = {"OpenGL": ("libGLX_mesa", "swrast_dri", "libgallium", "libLLVM", "libEGL_mesa", "kms_swrast"),
         "web engine": ("libQt6WebEngineCore", "libQt6Quick", "libQt6Qml"),
         "movie container": ("libavformat",)}


def memory_kb(pid):
    """(VmRSS, Pss) of `pid` in kB."""
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        pss = next(int(line.split()[1]) for line in rollup if line.startswith("Pss:"))
    return rss, pss


def mapped(pid):
    with open(f"/proc/{pid}/maps") as maps:
        paths = {line.split()[-1] for line in maps if "/" in line}
    return {kind: sorted({os.path.basename(p) for p in paths if any(n in p for n in names)})
            for kind, names in HEAVY.items()}


def groups(path, program):
    """The part of the process a mapping belongs to, as the breakdown sums it."""
    if path == program:
        return "the program's own code and data"
    if path == "[heap]":
        return "heap"
    if not path:
        return "anonymous (arenas, stacks, caches)"
    if path.startswith("["):
        return path
    name = os.path.basename(path)
    if name.startswith("libQt6"):
        return "Qt: " + name.split(".so")[0]
    return name.split(".so")[0] if ".so" in name else path


def breakdown(pid):
    """{part: [Rss, Private_Dirty, Anonymous]} in kB, summed over the process's mappings."""
    program = os.readlink(f"/proc/{pid}/exe")
    parts = {}
    current = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if not fields[0].endswith(":"):
                current = parts.setdefault(groups(" ".join(fields[5:]), program), [0, 0, 0])
            elif fields[0] in ("Rss:", "Private_Dirty:", "Anonymous:"):
                current[("Rss:", "Private_Dirty:", "Anonymous:").index(fields[0])] += int(fields[1])
    return parts


def print_breakdown(pids, least_kb=100):
    """Each part's resident figures side by side for the processes in `pids` ({name: pid}), the
    largest first, down to parts of `least_kb` in any of them; the sums of Qt's libraries and of the other files, as the totals."""
    tables = {name: breakdown(pid) for name, pid in pids.items()}
    names = sorted({part for table in tables.values() for part in table},
                   key=lambda part: -max(table.get(part, [0])[0] for table in tables.values()))
    print(f"{'part (Rss / Private_Dirty / Anonymous, MB)':<48}" + "".join(f"{name:>24}" for name in tables))

    def row(label, figures):
        print(f"{label[:47]:<48}" + "".join(f"{r / 1024:>10.1f}{d / 1024:>7.1f}{a / 1024:>7.1f}" for r, d, a in figures))
    for part in names:
        if max(table.get(part, [0])[0] for table in tables.values()) < least_kb:
            break
        row(part, [table.get(part, [0, 0, 0]) for table in tables.values()])
    for label, chosen in (("sum: Qt", lambda part: part.startswith("Qt: ")),
                          ("sum: other libraries and files", lambda part: not part.startswith(
                              ("Qt: ", "heap", "anonymous", "[", "the program")))):
        row(label, [[sum(figures[i] for part, figures in table.items() if chosen(part)) for i in range(3)]
                    for table in tables.values()])


def steady(pid, what, seconds=3):
    """The figures once the readings a second apart over `seconds` differ by under 1 %: the start,
    and what the program does right after it (such as giving freed memory back), is over."""
    readings = [memory_kb(pid)]

    def settled():
        readings.append(memory_kb(pid))
        del readings[:-(seconds + 1)]
        rss = [rss for rss, _ in readings]
        return len(readings) > seconds and max(rss) - min(rss) <= min(rss) / 100 and readings[-1]
    return wait_until(settled, 30, f"{what}'s memory settling", interval=1.0)


def measure(j, opengl=False, parts=False):
    if opengl:
        j.desktop.env["QT_XCB_GL_INTEGRATION"] = "xcb_glx"
    carol = j.linphonec("carol")
    phone = j.alice_set_up(carol)
    phone.wait_text("registered", timeout=10)
    j.step("registered")
    ours = steady(phone.process.pid, "the program")
    theirs = steady(carol.process.pid, "linphonec")
    print(f"{'process':<12}{'RSS (MB)':>10}{'PSS (MB)':>10}")
    for name, (rss, pss) in (("softphone", ours), ("linphonec", theirs)):
        print(f"{name:<12}{rss / 1024:>10.1f}{pss / 1024:>10.1f}")
    print(f"ratio softphone / linphonec: RSS {ours[0] / theirs[0]:.2f}, PSS {ours[1] / theirs[1]:.2f}")
    for kind, libraries in mapped(phone.process.pid).items():
        print(f"{kind} libraries mapped at rest: {', '.join(libraries) or 'none'}")
    if parts:
        print_breakdown({"softphone": phone.process.pid, "linphonec": carol.process.pid})


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--softphone", default=os.path.join(SOURCE, "build", "src", "app", "softphone"),
                        help="the program to measure (default: the optimised build's)")
    parser.add_argument("--opengl", action="store_true",
                        help="with the X platform's GL integration, as the program had it before")
    parser.add_argument("--breakdown", action="store_true",
                        help="also each library's, the heap's and the program's own resident figures")
    options = parser.parse_args()
    return Journey("idle-memory" + ("-opengl" if options.opengl else ""), softphone=options.softphone, timeout=120).run(
        lambda j: measure(j, opengl=options.opengl, parts=options.breakdown))


if __name__ == "__main__":
    sys.exit(main())
