"""A new watcher is asked about: through Kamailio without a presence server, carol's (linphonec)
SUBSCRIBE for alice's presence reaches alice, who is asked in her window ("carol@127.0.0.1 wants
to subscribe to see your presence", Block / Allow) while carol learns nothing of her; alice allows
her, and carol sees her online. The decision is kept across a restart: carol watching again is let
in without a question."""

import re

from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 200
QUESTION = "wants to subscribe to see your presence"
ONLINE = r"Friend [^\n]*alice[^\n]* is Online"


def run(j):
    carol = j.linphonec("carol")
    phone = j.alice_set_up(carol)

    j.step("carol asks to watch alice")
    carol.send('friend add "alice" sip:alice@127.0.0.1')
    phone.find("carol@127.0.0.1", timeout=20)
    phone.wait_text(QUESTION, timeout=5)
    j.step("alice is asked")
    # Until alice answers, carol learns nothing of her.
    assert not re.search(ONLINE, carol.console()), "carol saw alice before alice answered"
    allow = phone.find("Allow", timeout=5)
    # The alert slides in: clicked where it came to rest, as a user's pointer would.
    settled(allow)
    phone.click(allow)
    wait_until(lambda: not showing(phone, QUESTION), 10, "the question closed")
    # (what carol showed while she waited, "Offline", came before)
    shown = carol.wait_output(ONLINE, timeout=20)
    j.note(f"carol shows after alice allowed her: {shown.group(0)!r}")

    # After a restart the decision stands: carol watching again is let in without a question.
    assert phone.stop() == 0
    phone.start()
    j.kamailio.wait_registered("alice", timeout=20)
    j.step("restarted")
    carol.send("friend delete 0")
    carol.send('friend add "alice" sip:alice@127.0.0.1')
    shown = carol.wait_output(ONLINE, timeout=20)
    j.note(f"carol shows after the restart: {shown.group(0)!r}")
    assert not showing(phone, QUESTION), "carol was asked about again"
    assert phone.stop() == 0


def showing(phone, text):
    return any(text in control.name for control in phone.all_controls())
