"""What the encrypted-call journeys (srtp_*.py) share: the settings they start the program with,
calls both ways with a far end, the sound checks each way, and the capture check that no plain
RTP crossed the wire.

No screen offers the account's "useSRTP" or the DTLS switches ("enableDebuggingDTLS" with
"enableDebugging"), so these journeys start the program with a settings file of their own: the
built-in one with those values changed and nothing else."""

import audioop
import re

from harness import calls as call_screen
from harness.capture import Capture, audio_ports, crypto_keys, media_packets, sdp_bodies, srtp_tag_ok
from harness.sound import blocks_text, tone_in_block

ALICE_HZ = 440  # the journey's microphone
SECONDS = 10
SHARE = 0.95
MIN_PACKETS = 100  # RTP packets each way of each call


def _codec_sections(codecs):
    return "".join(f"[audio_codec_{i}]\nmime={mime}\nrate={rate}\nchannels={channels}\nenabled={int(on)}\n"
                   for i, (mime, rate, channels, on) in enumerate(codecs))


# linphonec with PCMU alone (the others it enables listed off), so that the capture check can read
# a payload as audio.
LINPHONE_PCMU_ONLY = _codec_sections([("PCMU", 8000, 1, True), ("G729", 8000, 1, False), ("opus", 48000, 2, False),
                                      ("speex", 16000, 1, False), ("speex", 8000, 1, False), ("PCMA", 8000, 1, False)])


def use_encrypted_settings(j, dtls=False, use_srtp=2):
    """The built-in settings with "useSRTP" `use_srtp` (2: mandatory) for new accounts, and with
    `dtls` the two switches DTLS-SRTP is allowed behind."""
    def edit(text):
        extra = f'<number key="useSRTP" value="{use_srtp}"/>'
        text, count = re.subn(r'<bool key="useSRTP" value="NO"/>', extra, text)
        assert count == 1, "the built-in settings name no \"useSRTP\""
        text = text.replace('<dict key="account">', '<dict key="account">\n      ' + extra, 1)
        if dtls:
            text = text.replace("<default>", '<default>\n    <bool key="enableDebuggingDTLS" value="YES"/>'
                                '\n    <bool key="enableDebugging" value="YES"/>', 1)
        return text
    j.own_settings(edit, f"useSRTP {use_srtp}{', DTLS allowed' if dtls else ''}")


def start_capture(j):
    return Capture(j.processes, j.work).start("udp")


def speaker_hears(j, hz):
    """The program's speaker plays `hz` at its pitch in SHARE of SECONDS of blocks."""
    j.sound.hear("speaker", hz)
    blocks = j.sound.pitch_blocks([("speaker", hz)], SECONDS)[0]
    j.note(f"the program's speaker plays {hz} Hz at its pitch in {sum(blocks)}/{len(blocks)}: {blocks_text(blocks)}")
    assert sum(blocks) >= SHARE * len(blocks), f"{hz} Hz on the program's speaker in {sum(blocks)}/{len(blocks)}"


def clear_tone_packets(payloads, tones):
    """How many G.711 payloads decode to one of `tones` as they are: an encrypted payload is noise."""
    found = 0
    for pt, payload in payloads:
        audio = payload[12:12 + 160]
        if len(audio) < 160:
            continue
        samples = memoryview(audioop.ulaw2lin(audio, 2) if pt == 0 else audioop.alaw2lin(audio, 2)).cast("h")
        if any(tone_in_block(samples, hz, 8000) for hz in tones):
            found += 1
    return found


def check_capture(j, capture, keying, tones, calls):
    """Every RTP packet of the journey's `calls` calls went encrypted: the SDP set up `keying`
    ("sdes" or "dtls"), each way carried at least MIN_PACKETS RTP packets per call, none of their
    G.711 payloads holds one of the `tones` in clear, and with SDES every packet ends in the
    authentication tag of a key its SDP gave."""
    capture.stop()
    datagrams = capture.udp()
    bodies = sdp_bodies(datagrams, j.kamailio.port)
    assert bodies, "no SDP crossed Kamailio's port in the capture"
    ports = audio_ports(bodies)
    packets = media_packets(datagrams, ports)
    rtp = [(s, d, p) for s, d, k, p in packets if k == "rtp"]
    flows = {}
    for s, d, _ in rtp:
        flows[(s, d)] = flows.get((s, d), 0) + 1
    j.note(f"capture: {len(datagrams)} UDP datagrams, media ports {sorted(ports)}, RTP flows {flows}, "
           f"{sum(1 for *_, k, _ in packets if k == 'dtls')} DTLS, {sum(1 for *_, k, _ in packets if k == 'rtcp')} RTCP")
    assert len(flows) >= 2 * calls, f"RTP flows {flows}: not both ways of {calls} call(s)"
    assert all(n >= MIN_PACKETS for n in flows.values()), f"RTP flows {flows}: fewer than {MIN_PACKETS} packets"
    # Each call's SDP asked for the keying (offer and answer alike).
    profile = "UDP/TLS/RTP/SAVP" if keying == "dtls" else "RTP/SAVP"
    lines = [line for body in bodies for line in re.findall(r"^m=audio [1-9]\d* \S+", body, re.M)]
    assert lines and all(line.endswith(" " + profile) for line in lines), f"audio lines {lines}"
    types = {p[1] & 0x7F for *_, p in rtp}
    assert types <= {0, 8, 101}, f"payload types {types}: the clear-tone check reads G.711 only"
    clear = clear_tone_packets([(p[1] & 0x7F, p) for *_, p in rtp if p[1] & 0x7F in (0, 8)], tones)
    j.note(f"{clear} of {len(rtp)} RTP payloads decode to {tones} Hz in clear")
    assert clear == 0, f"{clear} RTP packets carry a tone in clear"
    if keying == "dtls":
        dtls = {(s, d) for s, d, k, _ in packets if k == "dtls"}
        assert len(dtls) >= 2 * calls, f"DTLS records only {dtls}"
        assert not crypto_keys(bodies), "a DTLS call's SDP carried SDES keys"
    else:
        keys = [key for suite, key in crypto_keys(bodies) if suite == "AES_CM_128_HMAC_SHA1_80"]
        assert keys, "no AES_CM_128_HMAC_SHA1_80 key in the SDP"
        tagged = sum(1 for *_, p in rtp if any(srtp_tag_ok(p, key) for key in keys))
        j.note(f"{tagged} of {len(rtp)} RTP packets carry the SRTP tag of an SDP key")
        assert tagged == len(rtp), f"{len(rtp) - tagged} RTP packets without a valid SRTP tag"


def call_with_linphonec(j, phone, carol, carol_hz, incoming):
    """One call between the program and carol, audio checked both ways, then ended by carol."""
    kamailio = j.kamailio
    if incoming:
        carol.send(f"call {kamailio.uri('alice')}")
        answer = phone.find("Answer", role="push button", timeout=15)
        j.step("ringing")
        phone.click(answer)
    else:
        phone.call_from_dial_pad("carol")
        carol.wait_output(r"Receiving new incoming call from sip:alice@", timeout=15)
        carol.answer()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    j.step("call up")
    blocks = j.sound.hear(carol.sink, ALICE_HZ)
    j.note(f"carol's speaker plays {ALICE_HZ} Hz in {sum(blocks)}/{len(blocks)} blocks")
    speaker_hears(j, carol_hz)
    carol.hang_up()
    carol.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    # The ended call's panel covers the window until it is closed, as a user closes it.
    call_screen.close_ended_call(phone)
    j.step("ended by carol")


def linphonec_both_ways(j, keying, carol_hz=1000):
    """carol (linphonec, mandatory `keying`: "srtp" or "dtls") calls alice and the call is
    answered on the incoming panel, then alice calls carol from the dial pad; the capture checks
    both calls."""
    use_encrypted_settings(j, dtls=keying == "dtls")
    capture = start_capture(j)
    carol = j.linphonec("carol", tone_hz=carol_hz, media_encryption=keying, extra_config=LINPHONE_PCMU_ONLY)
    phone = j.alice_set_up(carol)
    call_with_linphonec(j, phone, carol, carol_hz, incoming=True)
    call_with_linphonec(j, phone, carol, carol_hz, incoming=False)
    check_capture(j, capture, "dtls" if keying == "dtls" else "sdes", (ALICE_HZ, carol_hz), calls=2)
    assert phone.stop() == 0
