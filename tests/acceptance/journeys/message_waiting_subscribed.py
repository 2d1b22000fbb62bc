"""Message-waiting within the subscription, as a voicemail server that answers it does: the
voicemail box registers as "voicemail" with Kamailio; alice, set up through the screens, subscribes
to sip:voicemail@ her server, which Kamailio (challenging her) routes to the box; the box answers
200 and notifies in that dialog, along Kamailio's route, "Voice-Message: 3/1". The More menu's
Voicemail row shows the badge 3, and the voicemail page shows 3 new and 1 old."""

import socket
import threading
import time
import uuid

from harness.processes import wait_until
from harness.sip import DOMAIN
from journeys.message_waiting import VoicemailServer, open_voicemail, voicemail_page

TIMEOUT = 150
VOICEMAIL = ("voicemail", "voicemail-secret")


def run(j):
    kamailio = j.kamailio_with_users({VOICEMAIL[0]: VOICEMAIL[1]})
    box = SubscribedVoicemailBox(kamailio.port, *VOICEMAIL)
    try:
        j.step("voicemail box registered")
        answer = box.register()
        assert answer == 200, f"the voicemail box's REGISTER was answered {answer}"
        kamailio.wait_registered(VOICEMAIL[0], timeout=10)

        phone = j.alice_set_up()
        j.step("subscription answered")
        subscribe = box.take_subscription(timeout=30)
        j.note(f"subscription: {subscribe.start} (Record-Route {subscribe.all('record-route')})")
        assert kamailio.challenged("SUBSCRIBE"), "Kamailio did not challenge the SUBSCRIBE"

        j.step("voice messages notified within the subscription")
        answer = box.notify_in_dialog(subscribe, waiting="yes", voice="3/1 (0/0)")
        assert answer == 200, f"the NOTIFY within the subscription was answered {answer}"
        # Later SUBSCRIBEs (a refresh, the unsubscription at the end) are answered too.
        box.keep_answering()

        open_voicemail(j, phone, badge="3")
        new, old = voicemail_page(phone)
        wait_until(lambda: (new.text(), old.text()) == ("3", "1"), 10,
                   f"3 new and 1 old voice messages (shows {new.text()!r} new, {old.text()!r} old)")
        assert phone.stop() == 0
    finally:
        box.close()


class Request:
    """A request as received: its start line and its headers, every value of a name in order."""

    def __init__(self, data, source):
        head = data.decode(errors="replace").split("\r\n\r\n", 1)[0].split("\r\n")
        self.start, self.source = head[0], source
        self.headers = []
        for line in head[1:]:
            name, _, value = line.partition(":")
            self.headers.append((name.strip().lower(), value.strip()))
        self.method = self.start.split(" ", 1)[0]

    def all(self, name):
        return [value for key, value in self.headers if key == name]

    def one(self, name):
        values = self.all(name)
        return values[0] if values else ""


class SubscribedVoicemailBox(VoicemailServer):
    """The voicemail server registered at Kamailio, answering the message-summary SUBSCRIBE that
    reaches it and notifying within that dialog (RFC 3265 and RFC 3842)."""

    def __init__(self, proxy_port, user, password):
        super().__init__(proxy_port, user, password)
        self.tag = uuid.uuid4().hex[:10]
        self._answering = None
        self._stop = threading.Event()

    def close(self):
        self._stop.set()
        if self._answering:
            self._answering.join(5)
        super().close()

    def take_subscription(self, timeout):
        """Waits for the message-summary SUBSCRIBE, answers it 200 and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no message-summary SUBSCRIBE reached the voicemail box within {timeout} s")
            self.sock.settimeout(left)
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            request = Request(data, source)
            if request.method != "SUBSCRIBE":
                continue
            self._answer(request)
            if request.one("event").startswith("message-summary"):
                return request

    def _answer(self, request):
        """200 to a request, the dialog's tag on To, Kamailio's Record-Route kept."""
        lines = ["SIP/2.0 200 OK"]
        lines += [f"Via: {via}" for via in request.all("via")]
        lines += [f"Record-Route: {route}" for route in request.all("record-route")]
        to = request.one("to")
        lines += [
            f"From: {request.one('from')}",
            f"To: {to if ';tag=' in to else to + ';tag=' + self.tag}",
            f"Call-ID: {request.one('call-id')}",
            f"CSeq: {request.one('cseq')}",
            f"Contact: <sip:{self.user}@{DOMAIN}:{self.port}>",
        ]
        if request.method == "SUBSCRIBE":
            lines.append(f"Expires: {request.one('expires') or '3600'}")
        lines.append("Content-Length: 0")
        self.sock.sendto(("\r\n".join(lines) + "\r\n\r\n").encode(), request.source)

    def notify_in_dialog(self, subscribe, waiting, voice, timeout=10):
        """The summary as a NOTIFY within the SUBSCRIBE's dialog, sent along its route; the
        final answer's status."""
        contact = subscribe.one("contact")
        target = contact[contact.index("<") + 1:contact.index(">")] if "<" in contact else contact.split(";")[0]
        body = (f"Messages-Waiting: {waiting}\r\nMessage-Account: sip:{self.user}@{DOMAIN}\r\n"
                f"Voice-Message: {voice}\r\n")
        self.cseq += 1
        lines = [
            f"NOTIFY {target} SIP/2.0",
            f"Via: SIP/2.0/UDP {DOMAIN}:{self.port};branch=z9hG4bK{uuid.uuid4().hex};rport",
            "Max-Forwards: 70",
        ]
        lines += [f"Route: {route}" for route in subscribe.all("record-route")]
        lines += [
            f"From: <sip:{self.user}@{DOMAIN}>;tag={self.tag}",
            f"To: {subscribe.one('from')}",
            f"Call-ID: {subscribe.one('call-id')}",
            f"CSeq: {self.cseq} NOTIFY",
            f"Contact: <sip:{self.user}@{DOMAIN}:{self.port}>",
            "Event: message-summary",
            "Subscription-State: active;expires=3600",
            "Content-Type: application/simple-message-summary",
            f"Content-Length: {len(body.encode())}",
        ]
        status, _ = self._transaction(("\r\n".join(lines) + "\r\n\r\n" + body).encode(), timeout)
        return status

    def keep_answering(self):
        """From now on, in the background, answers every SUBSCRIBE that reaches the box."""

        def answer():
            while not self._stop.is_set():
                self.sock.settimeout(0.2)
                try:
                    data, source = self.sock.recvfrom(65535)
                except (socket.timeout, OSError):
                    continue
                request = Request(data, source)
                if request.method == "SUBSCRIBE":
                    self._answer(request)

        self._answering = threading.Thread(target=answer, daemon=True)
        self._answering.start()
