#!/usr/bin/python3
"""Runs one acceptance journey: journey.py NAME [--softphone PATH] [--settings FILE] [--output DIR].

The journeys are the modules of journeys/; each has run(journey) and TIMEOUT (seconds).
"""

import argparse
import importlib
import os
import sys

# The source tree stays as checked out: no __pycache__ folders in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.journey import Journey  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("name", help="a module of journeys/, e.g. smoke")
    parser.add_argument("--softphone", help="the program to start (default: build-test's)")
    parser.add_argument("--settings", help="the settings file it starts with (default: the build's)")
    parser.add_argument("--output", help="folder for logs and screenshots (emptied first)")
    options = parser.parse_args()
    module = importlib.import_module(f"journeys.{options.name}")
    journey = Journey(options.name, softphone=options.softphone, settings=options.settings, output=options.output,
                      timeout=getattr(module, "TIMEOUT", 110))
    return journey.run(module.run)


if __name__ == "__main__":
    sys.exit(main())
