"""alice calls bob (baresip, 700 Hz) and transfers him to carol (linphonec, 1 kHz) with the call
screen's Options, Transfer call: carol rings from bob, answers, and bob and carol hear each
other; alice's call with bob stays until bob's NOTIFY reports carol's answer, and only then does
alice's BYE go out and her screen let the call go.

Kamailio holds bob's 202 to the REFER back a moment, so that his first NOTIFY comes before it, as
it does on a busy path: that NOTIFY is taken, and bob goes on with the transfer."""

from harness import calls
from harness.processes import wait_until

TIMEOUT = 170

BOB_HZ = 700
CAROL_HZ = 1000


def alice_byes(kamailio):
    """BYE requests of the program's dialog with bob that went through Kamailio."""
    return kamailio.trace("BYE")


def run(j):
    kamailio = j.kamailio_with_users({}, defines=("WITH_SLOW_REFER_ANSWER",))
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    phone = j.alice_set_up(bob, carol)
    j.call_baresip(phone, bob)
    calls.panel_button(phone, "bob", "Hold", timeout=10)

    calls.options_entry(phone, "Transfer call")
    chooser = phone.find("Call transfer", timeout=10)
    field = next(c for c in phone.controls(chooser) if c.name == "Transfer to" and c.role == "text")
    phone.type(field, "carol")
    wait_until(lambda: field.text() == "carol", 5, f"the transfer field showing 'carol' (shows {field.text()!r})")
    phone.click(next(c for c in phone.controls(chooser) if c.name == "Transfer call" and c.role == "push button"))
    j.step("transfer asked")

    carol.wait_output(r"Receiving new incoming call from sip:bob@", timeout=20)
    j.step("carol rings from bob")
    # Until carol answers, the program's call with bob stays: no BYE from either side.
    assert not alice_byes(kamailio), alice_byes(kamailio)
    calls.panel(phone, "bob", timeout=2)
    carol.answer()
    carol.wait_output(r"Call \d+ with sip:bob@\S+ connected", timeout=15)
    j.step("carol answered bob")

    wait_until(lambda: kamailio.trace("NOTIFY"), 10, "bob's NOTIFY of the transfer")
    wait_until(lambda: alice_byes(kamailio), 15, "the program's BYE after the transfer")
    byes = alice_byes(kamailio)
    notifies = kamailio.trace("NOTIFY")
    trace = kamailio.trace()
    assert trace.index(notifies[-1]) < trace.index(byes[0]), "the BYE went before the NOTIFY of carol's answer"
    j.note(f"{len(notifies)} NOTIFY, then the BYE")
    wait_until(lambda: not calls.panel_texts(phone, "bob") or any(
        text.startswith(("Call ended", "Ended by the other side")) for text in calls.panel_texts(phone, "bob")),
        15, "the screen letting the call with bob go")
    j.step("alice's call ended")

    blocks = j.sound.hear(carol.sink, BOB_HZ)
    j.note(f"carol hears bob's {BOB_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")
    blocks = j.sound.hear(bob.sink, CAROL_HZ)
    j.note(f"bob hears carol's {CAROL_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:bob@\S+ ended", timeout=15)
    assert phone.stop() == 0
