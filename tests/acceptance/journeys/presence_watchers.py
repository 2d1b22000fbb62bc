"""New watchers are asked about: through Kamailio without a presence server, the SUBSCRIBEs of
carol and bob (both linphonec) for alice's presence reach alice, who is asked in her window
("carol@127.0.0.1 wants to subscribe to see your presence", Block / Allow). She allows carol, who
then sees her online, and blocks bob, who never does. The decisions are kept across a restart:
carol watching again is let in and bob kept out, without a question."""

import re

from harness.driver import settled
from harness.processes import wait_until

TIMEOUT = 200
QUESTION = "wants to subscribe to see your presence"
ONLINE = r"Friend [^\n]*alice[^\n]* is Online"


def run(j):
    carol = j.linphonec("carol")
    bob = j.linphonec("bob", tone_hz=700)
    phone = j.alice_set_up(carol, bob)

    j.step("carol and bob ask to watch alice")
    carol.send('friend add "alice" sip:alice@127.0.0.1')
    answer(j, phone, "carol@127.0.0.1", "Allow")
    # (what carol showed while she waited, "Offline", came before)
    shown = carol.wait_output(ONLINE, timeout=20)
    j.note(f"carol shows after alice allowed her: {shown.group(0)!r}")

    bob.send('friend add "alice" sip:alice@127.0.0.1')
    answer(j, phone, "bob@127.0.0.1", "Block")
    # Refused: bob's subscription is ended without a word of alice's presence.
    wait_until(lambda: "Presence allowance(NO)" in phone.log(), 20, "bob's subscription refused")
    bob.wait_output(r"Friend [^\n]*alice[^\n]* is Offline", timeout=20)
    assert not re.search(ONLINE, bob.console()), "bob saw alice online though she blocked him"

    # After a restart the decisions stand: carol watching again is let in, bob kept out, and
    # neither is asked about again.
    assert phone.stop() == 0
    phone.start()
    j.kamailio.wait_registered("alice", timeout=20)
    j.step("restarted")
    carol.send("friend delete 0")
    carol.send('friend add "alice" sip:alice@127.0.0.1')
    shown = carol.wait_output(ONLINE, timeout=20)
    j.note(f"carol shows after the restart: {shown.group(0)!r}")
    bob.send("friend delete 0")
    bob.send('friend add "alice" sip:alice@127.0.0.1')
    wait_until(lambda: "Presence allowance(NO)" in phone.log(), 20, "bob refused again")
    assert not showing(phone, QUESTION), "a watcher was asked about again"
    assert not re.search(ONLINE, bob.console()), "bob saw alice online after the restart"
    assert phone.stop() == 0


def answer(j, phone, watcher, button):
    """The question about `watcher` shows, with nothing told to the watcher meanwhile; the user
    presses `button`, and the question goes."""
    phone.find(watcher, timeout=20)
    phone.wait_text(QUESTION, timeout=5)
    j.step(f"alice is asked about {watcher}")
    pressed = phone.find(button, timeout=5)
    # The alert slides in: clicked where it came to rest, as a user's pointer would.
    settled(pressed)
    phone.click(pressed)
    wait_until(lambda: not showing(phone, watcher), 10, f"the question about {watcher} closed")


def showing(phone, text):
    return any(text in control.name for control in phone.all_controls())
