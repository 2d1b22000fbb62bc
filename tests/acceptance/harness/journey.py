"""One journey's world and its bookkeeping: the output folder (logs, a screenshot per step, kept
when the journey fails), a private work folder (sockets, data roots, peers' configuration), and
the parts it asks for, started on first use and all ended when it finishes."""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

from .desktop import Desktop
from .driver import Softphone
from .processes import Processes
from .sip import Baresip, Kamailio, Linphonec
from .sound import Sound

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


class JourneyTimeout(AssertionError):
    pass


class Journey:
    def __init__(self, name, softphone=None, settings=None, output=None, timeout=110):
        self.name = name
        self.executable = softphone or os.path.join(SOURCE, "build-test", "src", "app", "softphone")
        self.settings = settings or os.path.join(SOURCE, "resources", "settings.xml")
        self.output = output or os.path.join(tempfile.gettempdir(), f"softphone-journey-{name}")
        self.timeout = timeout
        shutil.rmtree(self.output, ignore_errors=True)
        os.makedirs(os.path.join(self.output, "steps"))
        self.work = tempfile.mkdtemp(prefix=f"journey-{name}-")
        self.processes = Processes(self.output)
        self.started = time.monotonic()
        self._desktop = self._sound = self._kamailio = None
        self.softphones = []
        self.peers = []
        self._step = 0
        self._notes = open(os.path.join(self.output, "journey.txt"), "w")

    def own_settings(self, edit, what):
        """The program starts with a settings file of the journey's own: the current one's text
        passed through `edit` (text -> text); `what` says what changed, in the notes."""
        with open(self.settings) as current:
            text = edit(current.read())
        path = os.path.join(self.work, "settings.xml")
        with open(path, "w") as own:
            own.write(text)
        self.settings = path
        self.note(f"settings: {what} ({path})")

    # -- the parts --------------------------------------------------------------------------------
    @property
    def desktop(self):
        if self._desktop is None:
            self._desktop = Desktop(self.processes, self.work, display=os.environ.get("SOFTPHONE_JOURNEY_DISPLAY"))
            self.note(f"display {self._desktop.display}")
            # The driver's own AT-SPI connection goes to this desktop's buses.
            os.environ.update(self._desktop.env)
        return self._desktop

    @property
    def sound(self):
        if self._sound is None:
            self._sound = Sound(self.processes, self.work)
        return self._sound

    def sound_with_bursty_microphone(self):
        """The journey's sound server with a microphone that delivers in bursts (`Sound`'s
        `bursty`); before any other use of `sound`."""
        assert self._sound is None, "the sound server already started"
        self._sound = Sound(self.processes, self.work, bursty=True)
        return self._sound

    @property
    def kamailio(self):
        if self._kamailio is None:
            self._kamailio = Kamailio(self.processes, self.work)
        return self._kamailio

    def kamailio_with_users(self, extra, defines=()):
        """The journey's Kamailio with the users of `extra` ({name: password}) beside alice, bob
        and carol (an operator's service that signs in, as a voicemail server), and the optional
        parts of its configuration named in `defines`; before any other use of `kamailio`."""
        assert self._kamailio is None, "Kamailio already started"
        from .sip import USERS
        self._kamailio = Kamailio(self.processes, self.work, users={**USERS, **extra}, defines=defines)
        return self._kamailio

    def kamailio_with_presence(self, defines=()):
        """The journey's Kamailio with a presence server (it handles PUBLISH and SUBSCRIBE and
        notifies the watchers), with the optional parts of its configuration named in `defines`;
        before any other use of `kamailio`."""
        assert self._kamailio is None, "Kamailio already started"
        self._kamailio = Kamailio(self.processes, self.work, presence=True, defines=defines)
        return self._kamailio

    def softphone(self, home=None, arguments=()):
        """The program on a data root of its own (a fresh one unless `home` names one)."""
        self.desktop, self.sound  # the program needs both before it starts
        home = home or os.path.join(self.work, f"data-{len(self.softphones) + 1}")
        os.makedirs(home, exist_ok=True)
        program = Softphone(self, self.executable, self.settings, home, arguments)
        self.softphones.append(program)
        return program

    def call_baresip(self, phone, peer):
        """A call from the dial pad to `peer` (a Baresip), answered there."""
        phone.call_from_dial_pad(peer.user)
        peer.wait_event("CALL_INCOMING", timeout=15)
        peer.answer()
        peer.wait_event("CALL_ESTABLISHED", timeout=15)
        self.step("call up")

    def baresip(self, user="bob", tone_hz=700, **options):
        peer = Baresip(self.processes, self.work, self.kamailio, self.sound, user=user, tone_hz=tone_hz,
                       sink=f"{user}_speaker", **options)
        self.peers.append(peer)
        return peer

    def linphonec(self, user="carol", tone_hz=1000, **options):
        peer = Linphonec(self.processes, self.work, self.kamailio, self.sound, user=user, tone_hz=tone_hz,
                         sink=f"{user}_speaker", **options)
        self.peers.append(peer)
        return peer

    def alice_set_up(self, *peers, more=()):
        """The program started on a fresh data root, alice's account set up through its screens
        (with the (title, value) pairs of `more`), and alice and each far end of `peers` in
        Kamailio's location table."""
        phone = self.softphone().start()
        phone.set_up_account(self.kamailio.server(), "alice", "alice-secret", more=more)
        self.kamailio.wait_registered("alice", timeout=10)
        for peer in peers:
            self.kamailio.wait_registered(peer.user, timeout=20)
        return phone

    def sanitizer_env(self):
        """The sanitizers' settings of scripts/sanitizer-env (ctest runs with them already)."""
        names = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
        if all(name in os.environ for name in names):
            return {name: os.environ[name] for name in names}
        script = os.path.join(SOURCE, "scripts", "sanitizer-env")
        printed = subprocess.run(["bash", "-c", f'source "{script}"; env -0'], capture_output=True, check=True,
                                 env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}).stdout
        values = dict(item.split("=", 1) for item in printed.decode().split("\0") if "=" in item)
        return {name: values[name] for name in names if name in values}

    # -- bookkeeping ------------------------------------------------------------------------------
    def note(self, text):
        line = f"[{time.monotonic() - self.started:6.1f} s] {text}"
        print(line, flush=True)
        self._notes.write(line + "\n")
        self._notes.flush()

    def step(self, label):
        """Names what the journey does next, with a screenshot of the screen as it is."""
        self._step += 1
        self.note(f"step {self._step}: {label}")
        self.screenshot(f"{self._step:02d}-{label}")

    def screenshot(self, label):
        if self._desktop is None:
            return
        safe = "".join(c if c.isalnum() or c in "-_" else "_" for c in label)[:60]
        try:
            self._desktop.screenshot(os.path.join(self.output, "steps", f"{safe}.png"))
        except Exception as error:  # a screenshot is evidence, never the failure itself
            self.note(f"(no screenshot: {error})")

    def run(self, body):
        """Runs `body(self)` within the journey's deadline; 0 when it passed."""
        def out_of_time(signum, frame):
            raise JourneyTimeout(f"the journey took longer than {self.timeout} s")

        signal.signal(signal.SIGALRM, out_of_time)
        signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit("ended by SIGTERM"))
        signal.alarm(self.timeout)
        failure = None
        try:
            body(self)
        except BaseException as error:  # noqa: B902 - every way out is reported and cleaned up
            failure = error
            self.note("FAILED: " + "".join(traceback.format_exception_only(type(error), error)).strip())
            traceback.print_exc()
            self._keep_evidence()
        finally:
            signal.alarm(0)
        try:
            self.processes.stop_all()
        finally:
            failure = self._check_logs(failure)
            if failure is None:
                shutil.rmtree(os.path.join(self.output, "steps"), ignore_errors=True)
            shutil.rmtree(self.work, ignore_errors=True)
        self.note(f"{'FAILED' if failure else 'passed'} in {time.monotonic() - self.started:.1f} s"
                  f" (output in {self.output})")
        return 1 if failure else 0

    def _keep_evidence(self):
        self.screenshot("failure")
        for index, program in enumerate(self.softphones, 1):
            try:
                with open(os.path.join(self.output, f"controls-{index}.txt"), "w") as tree:
                    tree.write(program.describe())
            except Exception as error:
                self.note(f"(no accessibility tree: {error})")
            shutil.copytree(program.home, os.path.join(self.output, f"data-root-{index}"), dirs_exist_ok=True,
                            ignore=_not_regular_files)

    def _check_logs(self, failure):
        """Every run of the program: no sanitizer report, no widget touched off its thread. Its log
        is printed when the journey failed."""
        for program in self.softphones:
            if program.process is None:
                continue
            for run in range(1, program.runs + 1):
                program.log_name = f"softphone-{run}"
                fatal = program.fatal_log_lines()
                if fatal:
                    self.note(f"the program's log ({program.log_name}.log) has {len(fatal)} fatal lines:")
                    for line in fatal[:20]:
                        self.note("  " + line)
                    failure = failure or AssertionError("fatal lines in the program's log")
                if failure:
                    print(f"----- {program.log_name}.log (last 300 lines) -----")
                    print("\n".join(program.log().splitlines()[-300:]))
        return failure


def _not_regular_files(folder, names):
    skipped = []
    for name in names:
        mode = os.lstat(os.path.join(folder, name)).st_mode
        if not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
            skipped.append(name)
    return skipped
