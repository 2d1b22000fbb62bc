"""A contact's presence as a user meets it, through Kamailio's presence server: alice adds carol
from the contacts page, saved as just "carol" (her own server's user), and carol's card follows
what carol publishes: online, busy, and online again."""

import time
import uuid

from harness import calls
from harness.processes import wait_until
from harness.sip import DOMAIN, USERS
from journeys.message_waiting import VoicemailServer

TIMEOUT = 150


def run(j):
    kamailio = j.kamailio_with_presence()
    phone = j.alice_set_up()
    carol = Publisher(kamailio.port, "carol", USERS["carol"])
    try:
        j.step("carol online")
        assert carol.publish("open", None) == 200
        calls.add_contact(phone, "Carol", "carol")
        wait_until(lambda: [line for line in kamailio.trace("SUBSCRIBE") if "ruri=sip:carol@" in line], 15,
                   "alice's SUBSCRIBE for carol at Kamailio")
        phone.click(phone.find("Carol", role="list item", timeout=10, exact=False))
        card_shows(j, phone, "online")
        busy_and_back(j, phone, carol)
    finally:
        carol.close()
    assert phone.stop() == 0


def busy_and_back(j, phone, carol):
    """carol publishes busy, then online again; her card follows."""
    assert carol.publish("open", "busy") == 200
    card_shows(j, phone, "busy")
    assert carol.publish("open", None) == 200
    card_shows(j, phone, "online")


def card_shows(j, phone, status):
    """The contact card's presence dot says `status` to a screen reader."""
    wait_until(lambda: phone.find("Presence", timeout=5).description == status, 20,
               f"carol's card showing {status} (shows {phone.find('Presence', timeout=5).description!r})")
    j.step(f"card shows {status}")


class Publisher(VoicemailServer):
    """A user's presence agent: PUBLISH of a PIDF document through Kamailio, each one replacing
    the last (SIP-If-Match with the entity tag Kamailio gave)."""

    def __init__(self, proxy_port, user, password):
        super().__init__(proxy_port, user, password)
        self.etag = None

    def publish(self, basic, activity, timeout=10):
        """The final answer's status, after one challenge."""
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime()) + f".{int(time.time() * 1000) % 1000:03d}Z"
        activities = f"<rpid:activities><rpid:{activity}/></rpid:activities>" if activity else ""
        body = (f'<?xml version="1.0" encoding="UTF-8"?>'
                f'<presence xmlns="urn:ietf:params:xml:ns:pidf" '
                f'xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model" '
                f'xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid" entity="sip:{self.user}@{DOMAIN}">'
                f'<tuple id="t1"><status><basic>{basic}</basic></status><timestamp>{stamp}</timestamp></tuple>'
                f'<dm:person id="p1">{activities}<dm:timestamp>{stamp}</dm:timestamp></dm:person></presence>')
        target = f"sip:{self.user}@{DOMAIN}:{self.proxy[1]}"
        call_id, tag = f"{uuid.uuid4()}@{DOMAIN}", uuid.uuid4().hex[:10]
        authorization = None
        for _ in range(2):
            self.cseq += 1
            status, headers = self._transaction(self._publish(target, call_id, tag, body, authorization), timeout)
            if status not in (401, 407) or authorization:
                break
            challenge = headers.get("proxy-authenticate" if status == 407 else "www-authenticate", "")
            authorization = ("Proxy-Authorization" if status == 407 else "Authorization",
                             self._digest(challenge, target, "PUBLISH"))
        if status == 200:
            self.etag = headers.get("sip-etag", self.etag)
        return status

    def _publish(self, target, call_id, tag, body, authorization):
        lines = [
            f"PUBLISH {target} SIP/2.0",
            f"Via: SIP/2.0/UDP {DOMAIN}:{self.port};branch=z9hG4bK{uuid.uuid4().hex};rport",
            "Max-Forwards: 70",
            f"From: <sip:{self.user}@{DOMAIN}>;tag={tag}",
            f"To: <sip:{self.user}@{DOMAIN}>",
            f"Call-ID: {call_id}",
            f"CSeq: {self.cseq} PUBLISH",
            "Event: presence",
            "Expires: 600",
            "Content-Type: application/pidf+xml",
        ]
        if self.etag:
            lines.append(f"SIP-If-Match: {self.etag}")
        if authorization:
            lines.append(f"{authorization[0]}: {authorization[1]}")
        lines.append(f"Content-Length: {len(body.encode())}")
        return ("\r\n".join(lines) + "\r\n\r\n" + body).encode()
