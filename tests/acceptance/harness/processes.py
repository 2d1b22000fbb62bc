"""Processes a journey starts, each in its own process group, all ended when the journey ends.

The journey's own process is a child subreaper: whatever a helper forks and leaves behind (a
sound server's or a bus's activated services) is reparented to it, so that the clean-up finds
it even when its group is gone.
"""

import ctypes
import os
import signal
import subprocess
import time

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


class Timeout(AssertionError):
    pass


def wait_until(predicate, timeout, what, interval=0.05):
    """Calls `predicate` until it answers something true, for at most `timeout` seconds.

    Polling is the event here: AT-SPI trees, files and tables have no change signal a journey can
    block on. The answer is returned; a deadline passed raises Timeout naming `what`.
    """
    deadline = time.monotonic() + timeout
    while True:
        answer = predicate()
        if answer:
            return answer
        if time.monotonic() >= deadline:
            raise Timeout(f"not within {timeout:g} s: {what}")
        time.sleep(interval)


def holds_for(check, seconds, what, interval=1.0):
    """Calls `check` for `seconds`: each time it must answer something true, or the journey fails
    naming `what`. For what must stay so over a time (registered, a call up), not for a wait."""
    end = time.monotonic() + seconds
    while True:
        if not check():
            raise AssertionError(f"no longer so: {what}")
        if time.monotonic() >= end:
            return
        time.sleep(min(interval, max(0.0, end - time.monotonic())))


def _die_with_journey():
    os.setsid()
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Processes:
    def __init__(self, folder):
        self.folder = folder
        self.started = []  # (name, Popen)
        _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def log_path(self, name):
        return os.path.join(self.folder, f"{name}.log")

    def start(self, name, argv, env=None, stdin=None, stdout=None, cwd=None, pass_fds=()):
        """Starts `argv` in a new session; its output goes to <folder>/<name>.log unless
        `stdout` is given (subprocess.PIPE for a process whose first line is read)."""
        log = open(self.log_path(name), "ab", buffering=0)
        process = subprocess.Popen(
            argv,
            env=env,
            stdin=stdin if stdin is not None else subprocess.DEVNULL,
            stdout=stdout if stdout is not None else log,
            stderr=log,
            cwd=cwd,
            pass_fds=pass_fds,
            preexec_fn=_die_with_journey,
        )
        log.close()
        self.started.append((name, process))
        return process

    def stop(self, process, grace=5.0):
        """SIGTERM to the process's group, SIGKILL after `grace` seconds; its exit status."""
        if process.poll() is None:
            self._signal_group(process, signal.SIGTERM)
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                self._signal_group(process, signal.SIGKILL)
                process.wait(5)
        # What the group's leader left behind in the group.
        self._signal_group(process, signal.SIGKILL)
        return process.returncode

    @staticmethod
    def _signal_group(process, sig):
        try:
            os.killpg(process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def stop_all(self):
        for _, process in reversed(self.started):
            self.stop(process, grace=3.0)
        self._end_orphans()

    def _end_orphans(self):
        """Kills and reaps the descendants that were reparented to this process."""
        me = os.getpid()
        for _ in range(50):
            children = [pid for pid in _children_of(me)]
            if not children:
                return
            for pid in children:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            for pid in children:
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    pass


def _children_of(parent):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            found.append(int(entry))
    return found
