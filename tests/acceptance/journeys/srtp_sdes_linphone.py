"""SDES-SRTP with linphonec (its "media_encryption" srtp, mandatory) over plain UDP, both ways:
carol calls alice and the call is answered on the incoming panel, then alice calls carol from the
dial pad. Each call carries audio both ways, and the capture of the loopback interface shows
every RTP packet protected with a key of the call's SDP and no tone in clear."""

from journeys.encrypted_calls import linphonec_both_ways

TIMEOUT = 200


def run(j):
    linphonec_both_ways(j, "srtp")
