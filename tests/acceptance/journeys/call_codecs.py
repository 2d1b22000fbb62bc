"""A call from the dial pad with the built-in settings to a far end that speaks one audio codec
only, once for each codec of the table: PCMU, opus and G722 with baresip, G.729 with linphonec
(Debian's baresip has no G.729; linphonec's media library carries bcg729). Each call checks, over
20 s, that the program's speaker plays the far end's 1 kHz tone and that the far end decoded the
program's 440 Hz tone, each at its true pitch (not 1.25 % off) in at least 95 % of the 100 ms
blocks, and that the far end's log names the codec.

What a far end hears is what it decoded, never its speaker (see call_tones): baresip's WAV dump of
the call, and linphonec's recording in its file mode, where a WAV file is its microphone and what
it decodes is written to another."""

import os
import re
import wave

from harness.sound import pitch_blocks_of
from journeys.encrypted_calls import _codec_sections
from journeys.call_tones import ALICE_HZ, SECONDS, SETTLE, check_blocks, speaker_at_pitch

TIMEOUT = 280

FAR_HZ = 1000

# (codec, far end, its user at the provider, the pattern its log shows once the codec is in use:
# baresip's encoder line, linphonec's decoder linked to the call's RTP)
CODECS = [
    ("PCMU", "baresip", "bob", r"Set audio encoder: PCMU "),
    ("opus", "baresip", "dave", r"Set audio encoder: opus "),
    ("G722", "baresip", "erin", r"Set audio encoder: G722 "),
    ("G729", "linphonec", "carol", r"MSRtpRecv:\S+-->MSBCG729Dec"),
]
USERS = {"dave": "dave-secret", "erin": "erin-secret"}

# linphonec's audio codecs (mime, rate, channels): all switched off but the one of the call, so
# that its own defaults cannot bring another one back.
LINPHONE_CODECS = [("opus", 48000, 2), ("speex", 16000, 1), ("speex", 8000, 1), ("speex", 32000, 1),
                   ("PCMU", 8000, 1), ("PCMA", 8000, 1), ("GSM", 8000, 1), ("G722", 8000, 1), ("G729", 8000, 1)]


def linphone_only(codec):
    first = sorted(LINPHONE_CODECS, key=lambda entry: entry[0] != codec)
    return _codec_sections([(mime, rate, channels, mime == codec) for mime, rate, channels in first])


def write_tone(path, hz, seconds, rate=8000):
    import math
    import struct
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * hz * n / rate)))
                                 for n in range(int(rate * seconds))))


def read_wav(path):
    with wave.open(path) as dump:
        assert dump.getnchannels() == 1 and dump.getsampwidth() == 2, path
        return memoryview(dump.readframes(dump.getnframes())).cast("h"), dump.getframerate()


def far_decoded_at_pitch(j, codec, samples, rate):
    heard = samples[SETTLE * rate:(SETTLE + SECONDS) * rate]
    check_blocks(j, f"{codec}: the far end decoded", ALICE_HZ, pitch_blocks_of(heard, rate, ALICE_HZ))


def end_call(phone):
    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))


def baresip_call(j, phone, peer, codec, pattern):
    j.call_baresip(phone, peer)
    speaker_at_pitch(j, FAR_HZ)
    end_call(phone)
    peer.wait_event("CALL_CLOSED", timeout=15)
    assert re.search(pattern, peer.output()), f"baresip ({peer.user}) did not use {codec}"
    far_decoded_at_pitch(j, codec, *peer.decoded())


def linphonec_call(j, phone, peer, codec, pattern, heard):
    phone.call_from_dial_pad(peer.user)
    peer.wait_output(r"Receiving new incoming call", timeout=15)
    peer.answer()
    peer.wait_output(r"Call \d+ with sip:alice@\S+ connected", timeout=15)
    j.step(f"{codec} call up")
    speaker_at_pitch(j, FAR_HZ)
    end_call(phone)
    peer.wait_output(r"Call \d+ with sip:alice@\S+ ended", timeout=15)
    with open(j.processes.log_path(f"linphonec-{peer.user}-engine"), errors="replace") as log:
        assert re.search(pattern, log.read()), f"linphonec ({peer.user}) did not decode {codec}"
    far_decoded_at_pitch(j, codec, *read_wav(heard))


def run(j):
    j.kamailio_with_users(USERS)
    peers = {}
    for codec, kind, user, _ in CODECS:
        if kind == "baresip":
            peers[codec] = j.baresip(user, tone_hz=FAR_HZ, audio_codecs=(codec,))
        else:
            peers[codec] = j.linphonec(user, tone_hz=FAR_HZ, extra_config=linphone_only(codec))
            microphone = os.path.join(j.work, f"{user}-microphone.wav")
            heard = os.path.join(j.work, f"{user}-heard.wav")
            write_tone(microphone, FAR_HZ, 60)
            for line in ("soundcard use files", f"play {microphone}", f"record {heard}"):
                peers[codec].send(line)
    phone = j.alice_set_up(*peers.values())
    for codec, kind, user, pattern in CODECS:
        j.step(f"call {user} ({codec} only)")
        if kind == "baresip":
            baresip_call(j, phone, peers[codec], codec, pattern)
        else:
            linphonec_call(j, phone, peers[codec], codec, pattern, heard)
    assert phone.stop() == 0
