"""During a call with bob (baresip), the call screen's Options, Add call opens the contacts:
picking carol and her SIP address calls her (linphonec) as a second call, which carol answers and
hears; bob's call goes on hold meanwhile."""

from harness import calls
from harness.processes import wait_until
from journeys.hold_resume import bob_sends, reinvites
from journeys.second_incoming import ALICE_HZ, BOB_HZ, CAROL_HZ

TIMEOUT = 150


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    phone = j.alice_set_up(bob, carol)
    calls.add_contact(phone, "Carol", "carol")
    j.call_baresip(phone, bob)
    calls.panel_button(phone, "bob", "Hold", timeout=10)

    calls.options_entry(phone, "Add call")
    phone.click(phone.find("Carol", role="list item", timeout=10, exact=False))
    # Her numbers: the SIP address's row names its kind, then the address.
    phone.click(wait_until(lambda: next((c for c in phone.all_controls() if c.role == "list item"
                                         and c.name.endswith(" carol")), None), 10, "carol's SIP address to pick"))
    j.step("carol picked")
    carol.wait_output(r"Receiving new incoming call from sip:alice@", timeout=15)
    carol.answer()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    calls.panel_button(phone, "carol", "Hold", timeout=10)
    j.step("carol answered")
    wait_until(lambda: reinvites(bob) == 1 and bob_sends(bob) == 0, 10, "bob's call held for the added call")
    blocks = j.sound.hear(carol.sink, ALICE_HZ)
    j.note(f"carol hears {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
