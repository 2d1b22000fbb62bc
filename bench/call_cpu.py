#!/usr/bin/python3
"""CPU of a call beside baresip's: call_cpu.py [--softphone PATH] [--seconds N] [--codecs PCMU,opus].

Starts the optimised program (build/) with the build's settings on a private X server and sound
server, sets alice's account up through its screens against a Kamailio that challenges every
request, and for each codec calls a baresip (its microphone a tone, its speaker a sink of the same
sound server, no WAV dumps) that speaks only that codec. Once both tones flow, it reads the CPU
time (user + system) of every thread of the program and of baresip over the same N seconds, and
prints for each codec:
- the program's stack layer (its SIP loop and event threads, the audio bridge's mixer, the media
  tickers and the sound card's threads), beside baresip's whole process;
- the whole program beside baresip;
each as seconds per call and as a ratio to baresip's, and the program's busiest threads."""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "acceptance"))

from harness.journey import Journey  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
USERS = {"PCMU": "bob", "opus": "dave", "G722": "erin"}
PASSWORDS = {"dave": "dave-secret", "erin": "erin-secret"}
FAR_HZ = 1000
SETTLE = 2.0  # seconds of the call before the window opens

# The threads of the stack layer, by their names: the SIP loop and its event thread, the bridge's
# mixer and file feeder, and the pulse plug-in's threads of the sound card. mediastreamer2's
# tickers (the card's and each call's streams) set no name of their own: they carry the name of
# the stack thread that started them.
STACK_THREADS = ("SipStackThread", "SipEventThread", "AudioMixer", "WavFeeder", "threaded-ml")


def thread_times(pid):
    """{(tid, name): CPU seconds} of the threads of `pid`."""
    times = {}
    folder = f"/proc/{pid}/task"
    for tid in os.listdir(folder):
        try:
            with open(f"{folder}/{tid}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        times[(tid, name)] = (int(fields[11]) + int(fields[12])) / TICK
    return times


def process_time(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def is_stack(name):
    return name.startswith(STACK_THREADS)


def window(j, phone, peer, seconds, profile=None):
    """CPU seconds over `seconds`: the program's threads {name: s} and baresip's process; with
    `profile`, a perf profile of the program over the window is written there."""
    recorder = None
    if profile:
        recorder = j.processes.start("perf", ["perf", "record", "-F", "499", "-g", "-p", str(phone.process.pid),
                                              "-o", profile, "--", "sleep", str(seconds)])
    ours, theirs = thread_times(phone.process.pid), process_time(peer.process.pid)
    time.sleep(seconds)  # the measured window itself
    ours_after, theirs_after = thread_times(phone.process.pid), process_time(peer.process.pid)
    if recorder:
        recorder.wait(30)
    # Threads inherit their creator's name until they set their own: each thread apart.
    used = {f"{name}/{tid}": after - ours.get((tid, name), 0.0) for (tid, name), after in ours_after.items()}
    return used, theirs_after - theirs


def measure(j, codecs, seconds, profile=None):
    j.kamailio_with_users(PASSWORDS)
    peers = {codec: j.baresip(USERS[codec], tone_hz=FAR_HZ, audio_codecs=(codec,), dumps=False) for codec in codecs}
    phone = j.alice_set_up(*peers.values())
    rows = []
    for codec, peer in peers.items():
        j.call_baresip(phone, peer)
        j.sound.hear("speaker", FAR_HZ)
        time.sleep(SETTLE)
        used, baresip = window(j, phone, peer, seconds, profile and f"{profile}.{codec}")
        phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
        peer.wait_event("CALL_CLOSED", timeout=15)
        stack = sum(s for name, s in used.items() if is_stack(name))
        rows.append((codec, stack, sum(used.values()), baresip, used))
    print(f"CPU seconds in a {seconds:g} s call (user + system), beside baresip's in the same run")
    print(f"{'codec':<8}{'stack':>8}{'program':>9}{'baresip':>9}{'stack/baresip':>15}{'program/baresip':>17}")
    for codec, stack, program, baresip, _ in rows:
        print(f"{codec:<8}{stack:>8.2f}{program:>9.2f}{baresip:>9.2f}{stack / baresip:>15.2f}{program / baresip:>17.2f}")
    print("goals: stack/baresip at most 1.00, program/baresip at most 1.50")
    for codec, _, _, _, used in rows:
        busiest = sorted(used.items(), key=lambda item: -item[1])[:8]
        print(f"{codec} busiest threads: " + ", ".join(f"{name}{'*' if is_stack(name) else ''} {s:.2f}"
                                                      for name, s in busiest if s > 0))
    print("(* the stack layer's)")
    assert phone.stop() == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--softphone", default=os.path.join(SOURCE, "build", "src", "app", "softphone"),
                        help="the program to measure (default: the optimised build's)")
    parser.add_argument("--seconds", type=float, default=20.0, help="the measured window of each call")
    parser.add_argument("--codecs", default="PCMU,opus", help="the codecs, one call each (PCMU, opus, G722)")
    parser.add_argument("--profile", help="write a perf profile of the program's window to PROFILE.<codec>")
    options = parser.parse_args()
    codecs = options.codecs.split(",")
    profile = options.profile and os.path.abspath(options.profile)
    return Journey("call-cpu", softphone=options.softphone, timeout=int(60 + len(codecs) * (options.seconds + 40))).run(
        lambda j: measure(j, codecs, options.seconds, profile))


if __name__ == "__main__":
    sys.exit(main())
