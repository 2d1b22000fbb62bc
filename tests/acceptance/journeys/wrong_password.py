"""A wrong password: the account shows why it is not registered, retries only on the retry
schedule (a handful of REGISTERs a minute, not a storm), and the program stays idle meanwhile."""

import os
import time

from harness.processes import holds_for, wait_until

TIMEOUT = 150
WATCH = 60
# The retry schedule's first minute: a first attempt and a few growing delays.
MOST_REGISTERS = 12
# Under the sanitizers an idle program still ticks its timers; a storm of REGISTERs costs tens of
# CPU seconds a minute.
MOST_CPU_SECONDS = 6.0


def run(j):
    kamailio = j.kamailio
    phone = j.softphone().start()
    phone.set_up_account(kamailio.server(), "alice", "not-alice-secret")
    wait_until(lambda: kamailio.trace("REGISTER"), 10, "a REGISTER at Kamailio")
    j.note("the first REGISTER arrived")

    start_registers = len(kamailio.trace("REGISTER"))
    start_cpu = cpu_seconds(phone.process.pid)
    started = time.monotonic()
    # The account's state and the code of its last answer are shown in the More menu.
    wait_until(lambda: kamailio.challenged("REGISTER"), 20, "the REGISTER answered after its challenge")
    phone.click(phone.find("More"))
    reason = wait_until(lambda: refused_reason(phone), 20, "the refusal's reason in the More menu")
    j.step("reason shown")
    j.note(f"reason shown: {reason}")
    phone.press("Escape")
    holds_for(lambda: not kamailio.location().get("alice"), WATCH - (time.monotonic() - started),
              "alice not registered with a wrong password")
    registers = len(kamailio.trace("REGISTER")) - start_registers
    cpu = cpu_seconds(phone.process.pid) - start_cpu
    j.note(f"{registers} REGISTERs and {cpu:.1f} s of CPU in {WATCH} s")
    assert registers <= MOST_REGISTERS, f"{registers} REGISTERs in {WATCH} s"
    assert cpu <= MOST_CPU_SECONDS, f"{cpu:.1f} s of CPU in {WATCH} s"
    assert not kamailio.location().get("alice"), "alice registered with a wrong password"
    assert phone.stop() == 0


def refused_reason(phone):
    """A control that tells why the account is not registered: the answer's code or phrase."""
    for control in phone.all_controls():
        shown = f"{control.name} {control.text()}"
        if any(word in shown for word in ("401", "403", "Unauthorized", "Forbidden", "password")):
            return control
    return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
