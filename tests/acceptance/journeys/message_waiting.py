"""Message-waiting as a user meets it with the built-in settings: alice set up through the screens
subscribes to her voicemail box (sip:voicemail@ her server, not her own address); the voicemail
server's NOTIFY ("Messages-Waiting: yes", "Voice-Message: 2/5") reaches the program through
Kamailio, which challenges it like every request; the More menu's Voicemail row shows the badge 2,
the voicemail page chosen there keeps its New/Unheard and Old rows with 2 and 5 (the top bar keeps
its own four pages: a More entry takes no button's place). A NOTIFY that says none are waiting any
more takes the badge away and empties the counts of the page on screen; one that says "Yes" counts
like "yes"."""

import hashlib
import re
import socket
import time
import uuid

from harness.processes import wait_until
from harness.sip import DOMAIN

TIMEOUT = 150
VOICEMAIL = ("voicemail", "voicemail-secret")


def run(j):
    kamailio = j.kamailio_with_users({VOICEMAIL[0]: VOICEMAIL[1]})
    phone = j.alice_set_up()

    j.step("subscribed")
    subscribes = wait_until(lambda: [line for line in kamailio.trace("SUBSCRIBE") if "ruri=sip:voicemail@" in line],
                            15, "the message-summary SUBSCRIBE to the voicemail box at Kamailio")
    j.note(f"subscription: {subscribes[0]}")

    box = VoicemailServer(kamailio.port, *VOICEMAIL)
    try:
        j.step("voice messages waiting")
        answer = box.notify("alice", waiting="yes", voice="2/5 (0/0)")
        j.note(f"the NOTIFY was answered {answer}")
        assert answer == 200, f"the NOTIFY was answered {answer}"
        assert kamailio.challenged("NOTIFY"), "Kamailio did not challenge the NOTIFY"

        # (the program stores the counts before it answers the screen reader's next question)
        open_voicemail(j, phone, badge="2")
        new, old = voicemail_page(phone)
        wait_until(lambda: (new.text(), old.text()) == ("2", "5"), 10,
                   f"2 new and 5 old voice messages (shows {new.text()!r} new, {old.text()!r} old)")

        j.step("messages heard")
        answer = box.notify("alice", waiting="no", voice="0/7")
        assert answer == 200, f"the second NOTIFY was answered {answer}"
        wait_until(lambda: (new.text(), old.text()) == ("0", "0"), 10,
                   f"none waiting on the page it shows (shows {new.text()!r} new, {old.text()!r} old)")
        open_voicemail(j, phone, badge="")
        wait_until(lambda: (new.text(), old.text()) == ("0", "0"), 10,
                   f"none waiting when shown again (shows {new.text()!r} new, {old.text()!r} old)")

        # The value is case-insensitive: a server that writes "Yes" is counted too.
        j.step("waiting again, written Yes")
        answer = box.notify("alice", waiting="Yes", voice="3/7")
        assert answer == 200, f"the third NOTIFY was answered {answer}"
        wait_until(lambda: (new.text(), old.text()) == ("3", "7"), 10,
                   f"3 new and 7 old after \"Yes\" (shows {new.text()!r} new, {old.text()!r} old)")
        open_voicemail(j, phone, badge="3")
    finally:
        box.close()
    assert phone.stop() == 0


def badge_of(control):
    """The count a badge adds to a control's description for screen readers; "" without one
    (a button is described by its tooltip then)."""
    return control.description if control.description.isdigit() else ""


def more_at_rest(phone):
    """The More button once it stays where it is for a fifth of a second. While the menu closes the
    page slides back and the top bar is shown again, which may give the button a new accessible
    object: it is found afresh at each look."""
    from gi.repository import GLib
    last = [None]

    def resting():
        try:
            more = phone.find("More", timeout=1)
            now = more.extents()
        except GLib.GError:
            last[0] = None
            return None
        rested, last[0] = now == last[0], now
        return more if rested else None
    return wait_until(resting, 5, "the More button at rest", interval=0.2)


def open_voicemail(j, phone, badge):
    """More, then its Voicemail row, which shows `badge` ("" for none) for screen readers too. More
    is pressed once the page has slid back from the menu's last closing, where a pointer finds it."""
    phone.click(more_at_rest(phone))
    row = phone.find("Voicemail", role="list item")
    j.step(f"more menu, voicemail badge {badge!r}")
    wait_until(lambda: badge_of(row) == badge, 5, f"the Voicemail row's badge {badge!r} (shows {row.description!r})")
    phone.click(row)
    j.step("voicemail page")


def voicemail_page(phone):
    """The page's two counts; the top bar keeps its own four pages, none of them chosen."""
    new = phone.find("New/Unheard messages", role="label")
    old = phone.find("Old messages", role="label")
    wait_until(lambda: not [c for c in phone.all_controls() if c.role == "check box" and "checked" in c.states()
                            and c.name in ("Dialpad", "Recent", "Messages", "Contacts")], 5,
               "no top-bar page chosen under the voicemail page")
    assert not [c for c in phone.all_controls() if c.role == "check box" and c.name == "Voicemail"], \
        "the voicemail page took a top-bar button's place"
    return new, old


def _md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class VoicemailServer:
    """The operator's voicemail server as far as message-waiting goes: an out-of-dialog
    message-summary NOTIFY over UDP to a user, through Kamailio, answering its digest challenge
    as the voicemail user. The voicemail address asserts itself (P-Asserted-Identity), as the
    server's own voicemail service does."""

    def __init__(self, proxy_port, user, password):
        self.proxy = (DOMAIN, proxy_port)
        self.user, self.password = user, password
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((DOMAIN, 0))
        self.port = self.sock.getsockname()[1]
        self.cseq = 0

    def close(self):
        self.sock.close()

    def notify(self, to_user, waiting, voice, timeout=10):
        """Sends the summary; the final answer's status (after one challenge)."""
        call_id = f"{uuid.uuid4()}@{DOMAIN}"
        tag = uuid.uuid4().hex[:10]
        body = (f"Messages-Waiting: {waiting}\r\nMessage-Account: sip:{self.user}@{DOMAIN}\r\n"
                f"Voice-Message: {voice}\r\n")
        target = f"sip:{to_user}@{DOMAIN}:{self.proxy[1]}"
        return self.send_challenged(
            "NOTIFY", target, lambda authorization: self._request(target, to_user, call_id, tag, body, authorization),
            timeout)

    def send_challenged(self, method, target, request, timeout):
        """Sends `request(authorization)` (each time with the next CSeq), answering one digest
        challenge; the final answer's status. `authorization` is None, then the header's name and
        value."""
        authorization = None
        for _ in range(2):
            self.cseq += 1
            status, headers = self._transaction(request(authorization), timeout)
            if status not in (401, 407) or authorization:
                return status
            challenge = headers.get("proxy-authenticate" if status == 407 else "www-authenticate", "")
            authorization = ("Proxy-Authorization" if status == 407 else "Authorization",
                             self._digest(challenge, target, method))
        return status

    def build(self, method, target, to_user, call_id, tag, headers, authorization, body=b"", via=None, sender=None):
        """A request from this client's socket (or the top Via `via`, "host:port", and the From URI
        `sender` it writes instead) with `headers` after its CSeq, the credentials of
        `authorization` and `body`."""
        lines = [
            f"{method} {target} SIP/2.0",
            f"Via: SIP/2.0/UDP {via or f'{DOMAIN}:{self.port}'};branch=z9hG4bK{uuid.uuid4().hex};rport",
            "Max-Forwards: 70",
            f"From: <{sender or f'sip:{self.user}@{DOMAIN}'}>;tag={tag}",
            f"To: <sip:{to_user}@{DOMAIN}>",
            f"Call-ID: {call_id}",
            f"CSeq: {self.cseq} {method}",
            *headers,
        ]
        if authorization:
            lines.append(f"{authorization[0]}: {authorization[1]}")
        lines.append(f"Content-Length: {len(body)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode() + body

    def register(self, timeout=10):
        """REGISTER of its own address at Kamailio, answering the challenge; the final status."""
        call_id, tag = f"{uuid.uuid4()}@{DOMAIN}", uuid.uuid4().hex[:10]
        target = f"sip:{DOMAIN}:{self.proxy[1]}"
        return self.send_challenged("REGISTER", target, lambda authorization: self.build(
            "REGISTER", target, self.user, call_id, tag, [f"Contact: <sip:{self.user}@{DOMAIN}:{self.port}>",
                                                          "Expires: 600"], authorization), timeout)

    def _request(self, target, to_user, call_id, tag, body, authorization):
        branch = "z9hG4bK" + uuid.uuid4().hex
        lines = [
            f"NOTIFY {target} SIP/2.0",
            f"Via: SIP/2.0/UDP {DOMAIN}:{self.port};branch={branch};rport",
            "Max-Forwards: 70",
            f"From: <sip:{self.user}@{DOMAIN}>;tag={tag}",
            f"To: <sip:{to_user}@{DOMAIN}>",
            f"Call-ID: {call_id}",
            f"CSeq: {self.cseq} NOTIFY",
            f"Contact: <sip:{self.user}@{DOMAIN}:{self.port}>",
            f"P-Asserted-Identity: <sip:{self.user}@{DOMAIN}>",
            "Event: message-summary",
            "Subscription-State: active",
            "Content-Type: application/simple-message-summary",
        ]
        if authorization:
            lines.append(f"{authorization[0]}: {authorization[1]}")
        lines.append(f"Content-Length: {len(body.encode())}")
        return ("\r\n".join(lines) + "\r\n\r\n" + body).encode()

    def _digest(self, challenge, uri, method="NOTIFY"):
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
        realm, nonce = fields["realm"], fields["nonce"]
        ha1 = _md5(f"{self.user}:{realm}:{self.password}")
        ha2 = _md5(f"{method}:{uri}")
        if "auth" in fields.get("qop", "").split(","):
            cnonce, nc = uuid.uuid4().hex[:16], "00000001"
            response = _md5(f"{ha1}:{nonce}:{nc}:{cnonce}:auth:{ha2}")
            return (f'Digest username="{self.user}", realm="{realm}", nonce="{nonce}", uri="{uri}", '
                    f'response="{response}", algorithm=MD5, qop=auth, nc={nc}, cnonce="{cnonce}"')
        response = _md5(f"{ha1}:{nonce}:{ha2}")
        return (f'Digest username="{self.user}", realm="{realm}", nonce="{nonce}", uri="{uri}", '
                f'response="{response}", algorithm=MD5')

    def _transaction(self, request, timeout):
        """Sends the request (again on a 0.5 s retransmission timer, as RFC 3261 wants over UDP)
        until a final answer arrives; its status and headers (names in lower case)."""
        deadline = time.monotonic() + timeout
        wait = 0.5
        self.sock.sendto(request, self.proxy)
        sent = time.monotonic()
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no final answer to the NOTIFY within {timeout} s")
            self.sock.settimeout(min(left, max(0.01, sent + wait - time.monotonic())))
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                if time.monotonic() >= sent + wait:
                    self.sock.sendto(request, self.proxy)
                    sent, wait = time.monotonic(), min(wait * 2, 4.0)
                continue
            head = data.decode(errors="replace").split("\r\n\r\n", 1)[0].split("\r\n")
            match = re.match(r"SIP/2\.0 (\d{3})", head[0])
            if not match or int(match.group(1)) < 200:
                continue
            headers = {}
            for line in head[1:]:
                name, _, value = line.partition(":")
                headers.setdefault(name.strip().lower(), value.strip())
            return int(match.group(1)), headers
