"""A call to "bob" typed on the dial pad goes to sip:bob@<the account's domain> through the
server the account registered with (Kamailio on a port other than 5060), is challenged there,
rings baresip, is answered, and each side's hang-up ends it."""

TIMEOUT = 120


def run(j):
    kamailio = j.kamailio
    bob = j.baresip("bob")
    phone = j.alice_set_up(bob)
    assert kamailio.port != 5060

    phone.call_from_dial_pad("bob")
    bob.wait_event("CALL_INCOMING", timeout=15)
    invites = kamailio.trace("INVITE")
    assert invites and "ruri=sip:bob@127.0.0.1" in invites[0], invites
    assert kamailio.challenged("INVITE"), "the INVITE was not answered after its challenge"
    bob.answer()
    bob.wait_event("CALL_ESTABLISHED", timeout=15)
    j.step("call up")
    hang_up = phone.find("End call", role="push button", timeout=10, exact=False)
    phone.click(hang_up)
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert kamailio.trace("BYE"), "no BYE went through Kamailio"
    assert phone.stop() == 0
