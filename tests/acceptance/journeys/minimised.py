"""A minimised window is not a phone sent to the background: for two minutes the account stays
registered, a call from linphonec then rings and is answered on the screen, and minimising the
window during the call does not end it."""

from harness.processes import holds_for, wait_until

TIMEOUT = 280
MINIMISED = 120


def run(j):
    kamailio = j.kamailio
    carol = j.linphonec("carol")
    phone = j.alice_set_up(carol)

    phone.minimise()
    j.step("minimised")
    holds_for(lambda: kamailio.location().get("alice"), MINIMISED, "alice registered while minimised", interval=2.0)
    assert not [line for line in kamailio.trace("REGISTER") if "expires=0" in line], \
        "the account unregistered while minimised"
    j.note(f"still registered after {MINIMISED} s minimised")

    carol.send(f"call {kamailio.uri('alice')}")
    # The incoming call raises the window (or its notification is clicked): either way the user
    # reaches the call screen's Answer.
    try:
        answer = phone.find("Answer", role="push button", timeout=15)
    except AssertionError:
        phone.restore()
        answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    j.note("call answered")

    bye_before = len(kamailio.trace("BYE"))
    phone.minimise()
    j.step("minimised in a call")
    holds_for(lambda: len(kamailio.trace("BYE")) == bye_before and carol.process.poll() is None, 15,
              "the call up while minimised")
    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    wait_until(lambda: len(kamailio.trace("BYE")) > bye_before, 10, "carol's BYE through Kamailio")
    phone.restore()
    assert phone.stop() == 0
