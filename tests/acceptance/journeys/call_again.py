"""A peer that calls again at once is shown again: bob (baresip) calls alice and hangs up while it
rings, then calls again within a second; his panel shows Answer again and alice answers. alice
ends that call with End call and bob calls again at once, while the ended call's panel still
goes away: the new call shows its own Answer, which answers it."""

from harness import calls
from harness.processes import wait_until

TIMEOUT = 150


def answer_bob(j, phone, bob, label):
    answer = calls.panel_button(phone, "bob", "Answer", timeout=15)
    j.step(label)
    phone.click(answer)
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    calls.panel_button(phone, "bob", "Hold", timeout=10)


def run(j):
    kamailio = j.kamailio
    bob, phone = calls.bob_rings(j)
    bob.hang_up()
    bob.wait_event("CALL_CLOSED", timeout=15)
    bob.dial(kamailio.uri("alice"))
    answer_bob(j, phone, bob, "bob rings again after giving up")

    # bob dials as soon as alice's BYE went out: his new call rings while the ended call's panel
    # still shrinks away.
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    wait_until(lambda: kamailio.trace("BYE"), 10, "alice's BYE through Kamailio")
    bob.dial(kamailio.uri("alice"))
    bob.wait_event("CALL_CLOSED", timeout=15)
    answer_bob(j, phone, bob, "bob rings again right after alice ended the call")

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
