"""Requests that only claim to come from the provider change nothing the user sees: with alice set up
through the screens and registered with Kamailio, a message-waiting NOTIFY ("Voice-Message: 9/9"),
a presence NOTIFY and a presence SUBSCRIBE that write Kamailio's address in their From and Via, but
are sent straight to the program's SIP port from another socket, are each refused (403 or 481) with
a log line naming where they came from, and the More menu's Voicemail row and the voicemail page
show no 9. The same message-waiting NOTIFY sent genuinely by the voicemail server through Kamailio
is accepted and shows its 9 on both; bob's own presence SUBSCRIBE through Kamailio is accepted and
held for alice's decision (a "pending" NOTIFY reaches him), while the forger never hears of alice."""

import uuid

from harness.processes import wait_until
from harness.sip import DOMAIN, USERS
from journeys.bad_datagram import listening_port
from journeys.message_waiting import VOICEMAIL, VoicemailServer, badge_of, open_voicemail, voicemail_page
from journeys.server_commands import Peer

TIMEOUT = 150
REFUSED = (403, 481)
SUMMARY = "Messages-Waiting: yes\r\nMessage-Account: sip:voicemail@{domain}\r\nVoice-Message: 9/9 (0/0)\r\n"
PIDF = ('<?xml version="1.0" encoding="UTF-8"?>\r\n'
        '<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:bob@{domain}">'
        '<tuple id="t1"><status><basic>open</basic></status><note>forged</note></tuple></presence>\r\n')
NOT_FROM_SERVER = "(sent from {source}) is not from the server of account"
NOT_THROUGH_SERVER = "(sent from {source}) refused: not through the account's server"
# (what, method, From user, Event, Content-Type, body, the log line refusing it for its source)
FORGERIES = (
    ("message-waiting NOTIFY", "NOTIFY", VOICEMAIL[0], "message-summary", "application/simple-message-summary",
     SUMMARY, NOT_FROM_SERVER),
    ("presence NOTIFY", "NOTIFY", "bob", "presence", "application/pidf+xml", PIDF, NOT_FROM_SERVER),
    ("presence SUBSCRIBE", "SUBSCRIBE", "bob", "presence", None, "", NOT_THROUGH_SERVER),
)


class Forger(Peer):
    """Someone who is not the provider: sends to the program's own port from a socket of its own,
    while writing Kamailio's address and port in Via and its domain in From and
    P-Asserted-Identity. The answer comes back to this socket (rport)."""

    def __init__(self, phone_port, proxy_port):
        super().__init__(phone_port, *VOICEMAIL)
        self.kamailio_port = proxy_port

    def forge(self, method, to_user, from_user, event, content_type, body, timeout=10):
        body = body.format(domain=DOMAIN)
        self.cseq += 1
        lines = [
            f"{method} sip:{to_user}@{DOMAIN}:{self.proxy[1]} SIP/2.0",
            f"Via: SIP/2.0/UDP {DOMAIN}:{self.kamailio_port};branch=z9hG4bK{uuid.uuid4().hex};rport",
            "Max-Forwards: 69",
            f"From: <sip:{from_user}@{DOMAIN}>;tag={uuid.uuid4().hex[:10]}",
            f"To: <sip:{to_user}@{DOMAIN}>",
            f"Call-ID: {uuid.uuid4()}@{DOMAIN}",
            f"CSeq: {self.cseq} {method}",
            f"Contact: <sip:{from_user}@{DOMAIN}:{self.kamailio_port}>",
            f"P-Asserted-Identity: <sip:{from_user}@{DOMAIN}>",
            f"Event: {event}",
        ]
        if method == "NOTIFY":
            lines += ["Subscription-State: active;expires=3600", f"Content-Type: {content_type}"]
        else:
            lines += ["Accept: application/pidf+xml", "Expires: 600"]
        lines.append(f"Content-Length: {len(body.encode())}")
        request = ("\r\n".join(lines) + "\r\n\r\n" + body).encode()
        return self._transaction(request, timeout)[0]


class Watcher(Peer):
    """bob as a presence watcher of his own socket, subscribing through Kamailio."""

    def subscribe(self, to_user, timeout=10):
        target = f"sip:{to_user}@{DOMAIN}:{self.proxy[1]}"
        call_id, tag = f"{uuid.uuid4()}@{DOMAIN}", uuid.uuid4().hex[:10]
        headers = [f"Contact: <sip:{self.user}@{DOMAIN}:{self.port}>", "Event: presence",
                   "Accept: application/pidf+xml", "Expires: 600"]
        return self.send_challenged("SUBSCRIBE", target, lambda authorization: self.build(
            "SUBSCRIBE", target, to_user, call_id, tag, headers, authorization), timeout)


def shows_no_nine(j, phone, what):
    """The More menu's Voicemail row carries no badge 9 and the voicemail page no 9 in its counts."""
    open_voicemail(j, phone, badge="")
    new, old = voicemail_page(phone)
    counts = (new.text(), old.text())
    j.note(f"{what}: the voicemail page shows {counts[0]!r} new, {counts[1]!r} old")
    assert "9" not in counts, f"the voicemail page shows {counts} {what}"


def run(j):
    kamailio = j.kamailio_with_users({VOICEMAIL[0]: VOICEMAIL[1]})
    phone = j.alice_set_up()
    port = listening_port(phone, "UDP")
    j.note(f"the program listens on UDP {port}; Kamailio on {kamailio.port}")
    wait_until(lambda: [line for line in kamailio.trace("SUBSCRIBE") if "ruri=sip:voicemail@" in line], 15,
               "the message-summary SUBSCRIBE to the voicemail box at Kamailio")
    shows_no_nine(j, phone, "at start")

    forger = Forger(port, kamailio.port)
    try:
        for what, method, from_user, event, content_type, body, refusal in FORGERIES:
            j.step(f"forged {what}")
            refused = refusal.format(source=f"{DOMAIN}:{forger.port}")
            before = phone.log().count(refused)
            answer = forger.forge(method, "alice", from_user, event, content_type, body)
            j.note(f"the forged {what} was answered {answer}")
            assert answer in REFUSED, f"the forged {what} was answered {answer}"
            # Refused for where it came from, not for something else it lacks (the log is written
            # by a thread of its own, a moment after the answer left).
            wait_until(lambda: phone.log().count(refused) > before, 5,
                       f"the program's log giving the refusal of the forged {what} for its source")
            assert phone.process.poll() is None, f"the program ended after the forged {what}"
            shows_no_nine(j, phone, f"after the forged {what}")
        assert not [line for line in kamailio.trace("NOTIFY")], "a forged NOTIFY passed through Kamailio"

        j.step("bob's own presence SUBSCRIBE")
        bob = Watcher(kamailio.port, "bob", USERS["bob"])
        try:
            answer = bob.subscribe("alice")
            j.note(f"bob's SUBSCRIBE through Kamailio was answered {answer}")
            assert answer in (200, 202), f"bob's SUBSCRIBE through Kamailio was answered {answer}"
            bob.wait_for(lambda entry: entry[0] == "NOTIFY", "NOTIFY of his subscription")
        finally:
            bob.close()
        # (by then the forger would have had its NOTIFY too, had its SUBSCRIBE been taken)
        forger.serve()
        assert not [entry for entry in forger.received if entry[0] == "NOTIFY"], "the forger got a NOTIFY"
    finally:
        forger.close()

    box = VoicemailServer(kamailio.port, *VOICEMAIL)
    try:
        j.step("genuine message-waiting NOTIFY")
        answer = box.notify("alice", waiting="yes", voice="9/9 (0/0)")
        j.note(f"the genuine NOTIFY through Kamailio was answered {answer}")
        assert answer == 200, f"the genuine NOTIFY was answered {answer}"
        open_voicemail(j, phone, badge="9")
        new, old = voicemail_page(phone)
        wait_until(lambda: (new.text(), old.text()) == ("9", "9"), 10,
                   f"9 new and 9 old voice messages (shows {new.text()!r} new, {old.text()!r} old)")
    finally:
        box.close()
    assert phone.stop() == 0
