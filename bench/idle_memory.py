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


def measure(j, opengl=False):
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--softphone", default=os.path.join(SOURCE, "build", "src", "app", "softphone"),
                        help="the program to measure (default: the optimised build's)")
    parser.add_argument("--opengl", action="store_true",
                        help="with the X platform's GL integration, as the program had it before")
    options = parser.parse_args()
    return Journey("idle-memory" + ("-opengl" if options.opengl else ""), softphone=options.softphone, timeout=120).run(
        lambda j: measure(j, opengl=options.opengl))


if __name__ == "__main__":
    sys.exit(main())
