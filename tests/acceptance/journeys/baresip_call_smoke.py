"""The harness checks itself: both far ends register with Kamailio (each challenged), baresip
calls linphonec through it, linphonec answers, and each one's tone is heard at the other's
speaker; the hang-up reaches both."""

TIMEOUT = 90

BOB_HZ = 700
CAROL_HZ = 1000


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    j.note(f"Kamailio on {j.kamailio.server()}")
    j.kamailio.wait_registered("bob")
    j.kamailio.wait_registered("carol")
    assert len(j.kamailio.challenged("REGISTER")) == 2, j.kamailio.trace("REGISTER")
    j.note("both registered, each after a challenge")

    bob.dial(j.kamailio.uri("carol"))
    carol.wait_output(r"Receiving new incoming call from sip:bob@")
    carol.answer()
    bob.wait_event("CALL_ESTABLISHED")
    carol.wait_output(r"Call \d+ with sip:bob@\S+ connected")
    j.note("call established")

    blocks = j.sound.hear(bob.sink, CAROL_HZ)
    j.note(f"carol's {CAROL_HZ} Hz heard by bob in {sum(blocks)}/{len(blocks)} blocks")
    blocks = j.sound.hear(carol.sink, BOB_HZ)
    j.note(f"bob's {BOB_HZ} Hz heard by carol in {sum(blocks)}/{len(blocks)} blocks")
    # Each hears the other, not itself.
    assert sum(j.sound.tone_blocks(bob.sink, BOB_HZ, 1.0)) == 0, "bob hears his own tone"

    assert len(j.kamailio.challenged("INVITE")) == 1, j.kamailio.trace("INVITE")

    bob.hang_up()
    bob.wait_event("CALL_CLOSED")
    carol.wait_output(r"Call \d+ with sip:bob@\S+ ended")
    assert j.kamailio.trace("BYE"), "no BYE went through Kamailio"
