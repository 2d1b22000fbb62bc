"""SDES-SRTP with baresip (its "srtp-mand" media encryption) over plain UDP, both ways: bob calls
alice and the call is answered on the incoming panel, then alice calls bob from the dial pad. In
each call the program's speaker plays bob's tone and bob decodes the program's, each at its true
pitch; the capture of the loopback interface shows every RTP packet protected with a key of the
call's SDP and no tone in clear."""

from journeys.baresip_calls import calls_both_ways
from journeys.encrypted_calls import ALICE_HZ, check_capture, start_capture, use_encrypted_settings

TIMEOUT = 200

BOB_HZ = 1000


def run(j):
    use_encrypted_settings(j)
    capture = start_capture(j)
    bob = j.baresip("bob", tone_hz=BOB_HZ, media_encryption="srtp-mand")
    phone = j.alice_set_up(bob)
    calls_both_ways(j, phone, bob, BOB_HZ)
    check_capture(j, capture, "sdes", (ALICE_HZ, BOB_HZ), calls=2)
    assert phone.stop() == 0
