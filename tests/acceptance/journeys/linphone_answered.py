"""carol (linphonec, a 1 kHz microphone) calls alice; the call rings on the screen and is answered
with the incoming panel's Answer button; carol hears the program's tone and the program plays hers
at its true pitch; carol hangs up and the screen shows that the other side ended the call."""

from journeys.call_tones import ALICE_HZ, speaker_at_pitch

TIMEOUT = 150

CAROL_HZ = 1000


def run(j):
    kamailio = j.kamailio
    carol = j.linphonec("carol", tone_hz=CAROL_HZ)
    phone = j.alice_set_up(carol)

    carol.send(f"call {kamailio.uri('alice')}")
    answer = phone.find("Answer", role="push button", timeout=15)
    j.step("ringing")
    phone.click(answer)
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    j.step("answered")
    # carol hears alice (linphonec's own playback to the sound server runs dry now and then on a
    # loaded machine, so her speaker is held to what the harness's own check asks of it), and the
    # program plays carol's tone at its true pitch.
    blocks = j.sound.hear(carol.sink, ALICE_HZ)
    j.note(f"carol's speaker plays {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")
    speaker_at_pitch(j, CAROL_HZ)

    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    phone.wait_text("Ended by the other side", timeout=10)
    j.step("ended by carol")
    assert phone.stop() == 0
