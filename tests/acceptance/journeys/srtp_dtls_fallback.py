"""With DTLS allowed and "useSRTP" 0 (encryption not required), alice calls bob (baresip without
any media encryption) from the dial pad: bob refuses the DTLS-SRTP offer (UDP/TLS/RTP/SAVP) with
488, the program offers the call again as plain RTP, bob takes it, and each hears the other: the
program's speaker plays bob's tone and bob decodes the program's."""

import re

from harness.capture import sdp_bodies
from journeys.encrypted_calls import speaker_hears, start_capture, use_encrypted_settings
from journeys.baresip_calls import bob_decoded_alice
from journeys.srtp_sdes_baresip import BOB_HZ

TIMEOUT = 150


def run(j):
    use_encrypted_settings(j, dtls=True, use_srtp=0)
    capture = start_capture(j)
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)

    j.call_baresip(phone, bob)
    speaker_hears(j, BOB_HZ)
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    bob_decoded_alice(j, bob)

    capture.stop()
    datagrams = capture.udp()
    refusals = [p for s, d, p in datagrams if j.kamailio.port in (s, d) and p.startswith(b"SIP/2.0 488 ")]
    lines = [re.findall(r"^m=audio \d+ (\S+)", body, re.M) for body in sdp_bodies(datagrams, j.kamailio.port)]
    j.note(f"{len(refusals)} 488 answers; audio profiles of the SDP bodies, in order: {lines}")
    assert refusals, "bob refused nothing"
    profiles = [line[0] for line in lines if line]
    # (each offer crosses Kamailio's port more than once: its challenge, and on to bob)
    assert profiles and profiles[0] == "UDP/TLS/RTP/SAVP", f"the first offer was not DTLS-SRTP: {profiles}"
    assert "RTP/AVP" in profiles, f"no plain offer followed: {profiles}"
    plain = profiles[profiles.index("RTP/AVP"):]
    assert all(p == "RTP/AVP" for p in plain), f"DTLS-SRTP offered again after the plain offer: {profiles}"
    assert phone.stop() == 0
