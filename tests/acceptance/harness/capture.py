"""What crosses the loopback interface during a call, captured by tshark, and what the call's media
packets are: the media ports come from the SDP bodies the journey's own Kamailio relayed (other
journeys' calls on the same interface use other ports), and each packet between two of them is
told apart as RTP, RTCP, DTLS or STUN by its first byte.

`srtp_tag_ok` checks an SRTP packet's authentication tag (HMAC-SHA1-80 under the session keys of
an SDES master key, RFC 3711): a packet that passes it was protected with the key of the SDP."""

import hashlib
import hmac
import os
import re
import subprocess

from .processes import wait_until

DTLS_FIRST_BYTES = range(20, 64)


class Capture:
    def __init__(self, processes, work, name="capture"):
        self.processes = processes
        self.path = os.path.join(work, f"{name}.pcapng")
        self.name = name
        self.process = None

    def start(self, capture_filter="udp"):
        """Starts tshark on the loopback interface; returns once it captures."""
        self.process = self.processes.start(self.name, ["tshark", "-i", "lo", "-n", "-q", "-f", capture_filter,
                                                        "-w", self.path])
        log = self.processes.log_path(self.name)

        def capturing():
            if self.process.poll() is not None:
                raise AssertionError(f"tshark ended at its start: {open(log, errors='replace').read()[-1000:]}")
            with open(log, errors="replace") as text:
                return "Capturing on" in text.read()
        wait_until(capturing, 20, "tshark capturing on lo")
        return self

    def stop(self):
        self.processes.stop(self.process)

    def udp(self):
        """(source port, destination port, payload bytes) of every UDP datagram captured."""
        fields = subprocess.run(["tshark", "-r", self.path, "-n", "-T", "fields", "-e", "udp.srcport", "-e",
                                 "udp.dstport", "-e", "udp.payload"], capture_output=True, text=True, check=True)
        found = []
        for line in fields.stdout.splitlines():
            parts = line.split("\t")
            if len(parts) == 3 and parts[0] and parts[2]:
                found.append((int(parts[0]), int(parts[1]), bytes.fromhex(parts[2].replace(":", ""))))
        return found


def sdp_bodies(datagrams, sip_port):
    """The SDP bodies of the SIP messages to or from `sip_port`, in the order they crossed."""
    bodies = []
    for source, destination, payload in datagrams:
        if sip_port not in (source, destination):
            continue
        text = payload.decode("utf-8", errors="replace")
        head, _, body = text.partition("\r\n\r\n")
        if "application/sdp" in head.lower() and "m=audio" in body:
            bodies.append(body)
    return bodies


def audio_ports(bodies):
    return {int(port) for body in bodies for port in re.findall(r"^m=audio (\d+) ", body, re.M) if int(port)}


def kind(payload):
    first = payload[0] if payload else -1
    if first in DTLS_FIRST_BYTES:
        return "dtls"
    if first in (0, 1):
        return "stun"
    if 0x80 <= first <= 0xBF and len(payload) >= 12:
        return "rtcp" if 192 <= payload[1] <= 223 else "rtp"
    return "other"


def media_packets(datagrams, ports):
    """(source, destination, kind, payload) of the datagrams between two of the media `ports`
    (RTCP on port + 1 counts too)."""
    wanted = ports | {port + 1 for port in ports}
    return [(s, d, kind(p), p) for s, d, p in datagrams if s in wanted and d in wanted]


def crypto_keys(bodies):
    """Every (suite, master key and salt) of the a=crypto lines of the bodies."""
    import base64
    keys = []
    for body in bodies:
        for suite, key in re.findall(r"^a=crypto:\d+ (\S+) inline:([A-Za-z0-9+/=]+)", body, re.M):
            keys.append((suite, base64.b64decode(key)))
    return keys


def _session_auth_key(master_key, master_salt):
    """The SRTP authentication key (label 1, key derivation rate 0) by AES-CM (RFC 3711 4.3)."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    x = bytearray(master_salt.ljust(14, b"\0"))
    x[7] ^= 0x01  # the label, at byte 7 of the 112-bit key id
    iv = bytes(x) + b"\0\0"
    encryptor = Cipher(algorithms.AES(master_key), modes.CTR(iv)).encryptor()
    return encryptor.update(b"\0" * 20) + encryptor.finalize()


def srtp_tag_ok(payload, master, tag_length=10):
    """Whether an RTP packet ends in the HMAC-SHA1 tag of `master` (key and salt, 30 bytes),
    for a rollover count of 0 or 1."""
    if len(payload) <= 12 + tag_length:
        return False
    auth_key = _session_auth_key(master[:16], master[16:30])
    body, tag = payload[:-tag_length], payload[-tag_length:]
    return any(hmac.new(auth_key, body + roc.to_bytes(4, "big"), hashlib.sha1).digest()[:tag_length] == tag
               for roc in (0, 1))
