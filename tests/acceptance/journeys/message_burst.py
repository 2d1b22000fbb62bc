"""Nothing lost under a burst of MESSAGEs, and the window stays usable: alice (set up through the
screens) has her conversations list open; after 300 first messages (the figure at rest is taken
then) SIPp, as bob, sends 10,000 MESSAGEs through Kamailio (each challenged and sent again with
credentials) at 200 a second, at most 200 under way, then 5,000 straight to the program as fast as
it answers them (20 under way). A machine too loaded to take them all in time stops SIPp after 60
and 30 s; the journey notes how many were answered and how fast. Throughout, the window answers an
accessibility read within a second and the program's memory stays within 100 MB of its figure at
rest; the program never answers that it could not store. After the program quit, its message store
holds every message that was answered 200, each exactly once. Then, started again, it is killed
with SIGKILL in the middle of another burst: every message it answered 200 before it died is in
the store, and the store passes SQLite's integrity check."""

import glob
import os
import re
import signal
import sqlite3
import subprocess
import time

from harness.processes import wait_until
from harness.sip import DOMAIN, USERS, free_port

TIMEOUT = 250
SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "sipp")
PROXIED, DIRECT, KILLED = 10000, 5000, 3000
WARM_UP = 300
RATE = 200
MEMORY_MARGIN_KB = 100 * 1024
ANSWERED = re.compile(r"answered (\S+) (\d+)")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("the program has no resident size")


class Burst:
    """One SIPp run: `count` MESSAGEs to alice, each text "<run> <n>"; the log names those
    answered 200."""

    def __init__(self, j, run, scenario, target, count, extra):
        """(-nd: a call that gets an answer it does not expect ends there, without a BYE.)"""
        self.j = j
        self.run = run
        self.count = count
        self.log_file = j.processes.log_path(f"sipp-{run}-answers")
        argv = ["sipp", "-sf", os.path.join(SCENARIOS, scenario), "-s", "alice", "-key", "run", run,
                "-i", DOMAIN, "-p", str(free_port()), "-m", str(count), "-trace_logs", "-log_file", self.log_file,
                "-nostdin", "-nd", *extra, target]
        self.started = time.monotonic()
        self.process = j.processes.start(f"sipp-{run}", argv, stdout=subprocess.DEVNULL)

    def report(self):
        """The numbers answered 200, noted with the rate they came at."""
        answered = self.answered()
        took = time.monotonic() - self.started
        self.j.note(f"{self.run}: {len(answered)} of {self.count} answered 200 in {took:.1f} s "
                    f"({len(answered) / took:.0f} a second)")
        assert answered, f"{self.run}: no message answered 200"
        return answered

    def answered(self):
        """The call numbers answered 200 so far."""
        if not os.path.exists(self.log_file):
            return set()
        with open(self.log_file, errors="replace") as log:
            return {int(m.group(2)) for m in ANSWERED.finditer(log.read()) if m.group(1) == self.run}


class Watch:
    """Reads the window and the program's memory until a burst ends."""

    def __init__(self, j, phone, control, idle_kb):
        self.j, self.phone, self.control, self.idle_kb = j, phone, control, idle_kb
        self.slowest = 0.0
        self.largest_kb = idle_kb

    def probe(self):
        started = time.monotonic()
        self.control.states()
        assert self.control.name, "the probed control lost its name"
        took = time.monotonic() - started
        self.slowest = max(self.slowest, took)
        assert took < 1, f"the window took {took:.2f} s to answer a read during the burst"
        self.largest_kb = max(self.largest_kb, rss_kb(self.phone.process.pid))
        grown = self.largest_kb - self.idle_kb
        assert grown <= MEMORY_MARGIN_KB, f"the program grew by {grown // 1024} MB during the burst"

    def through(self, burst, budget):
        """Probes every half second (the wait for SIPp's end paces it) until the burst ends. After
        `budget` seconds SIPp is told to start no more calls (SIGUSR1) and ends once those under
        way are over, within 15 s."""
        told = False
        end = time.monotonic() + budget
        while True:
            self.probe()
            try:
                burst.process.wait(0.5)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() < end:
                    continue
                assert not told or time.monotonic() < end + 15, f"the {burst.run} burst did not end"
                if not told:
                    told = True
                    self.j.note(f"{burst.run}: no new messages after {budget} s")
                    burst.process.send_signal(signal.SIGUSR1)
        self.probe()


def phone_address(j):
    """host:port of alice's registered contact."""
    contact = j.kamailio.wait_registered("alice", timeout=20)[0]["Address"]
    found = re.search(r"@([\d.]+):(\d+)", contact)
    assert found, f"alice's contact {contact} names no address"
    return f"{found.group(1)}:{found.group(2)}"


def stored_texts(home):
    """Every stored message's text and the store's integrity check (opened as the program's next
    start opens it: a transaction a kill left open is rolled back)."""
    files = glob.glob(os.path.join(home, "**", "SipMessageCenter.sql"), recursive=True)
    assert len(files) == 1, f"message stores found: {files}"
    db = sqlite3.connect(files[0])
    try:
        texts = [row[0] for row in db.execute("SELECT text FROM sms")]
        check = db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()
    return texts, check


def check_stored(j, texts, burst, answered):
    counts = {}
    for text in texts:
        run, _, number = text.partition(" ")
        if run == burst.run:
            counts[int(number)] = counts.get(int(number), 0) + 1
    twice = [n for n, c in counts.items() if c > 1]
    missing = sorted(answered - counts.keys())
    j.note(f"{burst.run}: {len(answered)} answered 200, {len(counts)} stored, {len(twice)} stored twice")
    assert not twice, f"{burst.run}: stored more than once: {twice[:10]}"
    assert not missing, f"{burst.run}: {len(missing)} answered 200 but not stored: {missing[:10]}"


def quieter_sanitizer(j):
    """The sanitizer build keeps 256 MB of freed memory out of use by default, which a burst fills:
    8 MB here, so that the memory figure is the program's own."""
    values = j.sanitizer_env()
    if "ASAN_OPTIONS" in values:
        values["ASAN_OPTIONS"] += ":quarantine_size_mb=8"
    os.environ.update(values)


def run(j):
    quieter_sanitizer(j)
    phone = j.alice_set_up()
    phone.open_page("Messages")
    probe = phone.find("Messages", role="check box")
    j.step("first messages")
    # At rest means after a first few hundred messages: a conversation shown, its sound played,
    # and what the first messages bring in once (the stack's transactions of the last 32 s, the
    # store's cache, the threads' memory pools) in place.
    first = Burst(j, "first", "message_burst_uac.xml", phone_address(j), WARM_UP, ["-r", "10000", "-l", "20"])
    first.process.wait(60)
    warm = first.answered()
    assert len(warm) == WARM_UP, f"{len(warm)} of the first {WARM_UP} messages answered 200"
    wait_until(lambda: f"first {WARM_UP}" in phone.find("sipp", role="table cell", exact=False).description, 15,
               "the last first message's row")
    j.step("the conversations list at rest")
    idle_kb = rss_kb(phone.process.pid)
    j.note(f"at rest: {idle_kb // 1024} MB resident")
    watch = Watch(j, phone, probe, idle_kb)

    j.step("10,000 through Kamailio")
    # At most 200 under way: a program slower than the rate (a loaded machine) is not buried under
    # retransmissions. 200 a second take 50 s; on a machine too loaded for it, SIPp stops after 60.
    proxied = Burst(j, "proxied", "message_burst_auth_uac.xml", f"{DOMAIN}:{j.kamailio.port}", PROXIED,
                    ["-r", str(RATE), "-l", "200", "-au", "bob", "-ap", USERS["bob"]])
    watch.through(proxied, 60)
    proxied_answered = proxied.report()

    j.step("5,000 straight to the program")
    # As fast as it answers: the next as soon as one of 20 is answered.
    direct = Burst(j, "direct", "message_burst_uac.xml", phone_address(j), DIRECT, ["-r", "10000", "-l", "20"])
    watch.through(direct, 30)
    direct_answered = direct.report()
    j.note(f"slowest read of the window: {watch.slowest:.2f} s; largest: {watch.largest_kb // 1024} MB "
           f"({(watch.largest_kb - idle_kb) // 1024} MB above rest)")
    # Whatever was not answered 200 was not answered at all: the program refused nothing.
    for refusal in ("not stored:", "answered 503 until it catches up", "not kept within"):
        assert refusal not in phone.log(), f"the program logged {refusal!r}"
    j.step("after the bursts")
    assert phone.stop() == 0

    texts, check = stored_texts(phone.home)
    check_stored(j, texts, first, warm)
    check_stored(j, texts, proxied, proxied_answered)
    check_stored(j, texts, direct, direct_answered)
    assert check == "ok", f"integrity check: {check}"

    j.step("killed mid-burst")
    phone.start()
    killed = Burst(j, "killed", "message_burst_uac.xml", phone_address(j), KILLED, ["-r", "10000", "-l", "20"])
    wait_until(lambda: len(killed.answered()) >= 300 or killed.process.poll() is not None, 60,
               "300 messages of the third burst answered")
    phone.process.send_signal(signal.SIGKILL)
    phone.process.wait(10)
    # SIPp stops making calls and ends once those under way gave up.
    killed.process.send_signal(signal.SIGUSR1)
    killed.process.wait(20)
    killed_answered = killed.report()
    assert len(killed_answered) < KILLED, "every message was answered: the kill came after the burst"
    texts, check = stored_texts(phone.home)
    check_stored(j, texts, killed, killed_answered)
    j.note(f"after the kill: integrity check {check}")
    assert check == "ok", f"integrity check after the kill: {check}"
