"""DTLS-SRTP with linphonec (its "media_encryption" dtls, mandatory), the program with the two
settings that allow DTLS on, both ways: carol calls alice and the call is answered on the incoming
panel, then alice calls carol from the dial pad (an offer of UDP/TLS/RTP/SAVP, which linphonec
takes). Each call carries audio both ways, and the capture of the loopback interface shows the
DTLS handshakes on the media ports and no tone in clear in any RTP packet."""

from journeys.encrypted_calls import linphonec_both_ways

TIMEOUT = 200


def run(j):
    linphonec_both_ways(j, "dtls")
