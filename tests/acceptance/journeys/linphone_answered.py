"""carol (linphonec, a 1 kHz microphone) calls alice; the call rings on the screen and is answered
with the incoming panel's Answer button; each side hears the other's tone at its true pitch; carol
hangs up and the screen shows that the other side ended the call."""

from journeys.call_tones import ALICE_HZ, hear_both_at_pitch

TIMEOUT = 150

CAROL_HZ = 1000


def run(j):
    kamailio = j.kamailio
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    phone = j.alice("carol")

    carol.send(f"call {kamailio.uri('alice')}")
    answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    j.step("answered")
    hear_both_at_pitch(j, carol.sink, ALICE_HZ, CAROL_HZ)

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    phone.wait_text("Ended by the other side", timeout=10)
    j.step("ended by carol")
    assert phone.stop() == 0
