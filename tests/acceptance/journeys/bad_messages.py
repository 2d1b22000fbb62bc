"""Odd MESSAGEs from another user of the provider cannot hurt the conversation they land in: bob, a
client of the journey's own registered through Kamailio, writes to alice (set up through the
screens) with her conversation with him open. An empty body, 60 kB of text, invalid UTF-8, markup,
an unknown content type, a delivery notification and malformed in-band items (an empty message id, an
empty receipt, an attachment reference without quotes) each get their answer; after each the window
answers a read within a second, and the conversation shows what it should: the markup as written,
the long text (shown cut after 2000 characters, stored whole) without freezing the window, the text
behind an empty message id (with a log line that it is not confirmed), and no bubble for the empty
body, the refused ones, the delivery notification, the empty receipt or the attachment reference,
each of the malformed items logged (a text bob sends next shows, and nothing of the odd one)."""

import time
import uuid

from harness.processes import wait_until

from harness.sip import DOMAIN, USERS
from journeys.message_waiting import VoicemailServer

TIMEOUT = 200
FIRST = "Hello alice, bob here"
MARKUP = "<b>x</b>"
LONG = ("long " + "".join(f"w{n:05d} " for n in range(60000 // 7)))[:60000]
IMDN = ('<?xml version="1.0" encoding="UTF-8"?>\r\n'
        '<imdn xmlns="urn:ietf:params:xml:ns:imdn"><message-id>Xy12ImdnMark</message-id>'
        '<datetime>2026-01-01T00:00:00Z</datetime><recipient-uri>sip:alice@127.0.0.1</recipient-uri>'
        '<original-recipient-uri>sip:alice@127.0.0.1</original-recipient-uri>'
        '<delivery-notification><status><delivered/></status></delivery-notification></imdn>\r\n')
# (what, Content-Type, body, the answers it may get, a text it shows or None for no bubble,
#  texts that must not show, a line the program's log gets for it or None)
CASES = (
    ("empty body", "text/plain", b"", (200,), None, (), None),
    ("60 kB of text", "text/plain;charset=UTF-8", LONG.encode(), (200,), LONG[:40], (), None),
    ("invalid UTF-8", "text/plain;charset=UTF-8", b"bad \xff\xfe\xc3 utf8", (400,), None, ("bad ",), None),
    ("markup", "text/plain", MARKUP.encode(), (200,), MARKUP, (), None),
    ("unknown content type", "application/x-unknown-thing", b"unknown-type-text", (415,), None,
     ("unknown-type-text",), None),
    ("delivery notification", "message/imdn+xml", IMDN.encode(), (200,), None, ("Xy12ImdnMark", "<imdn", "imdn"),
     None),
    ("empty message id", "text/plain", b"~[ID:]Hi behind an empty id", (200,), "Hi behind an empty id", ("~[ID:",),
     "SMS has ID prefix, but it is mallformed, will be not confirmed"),
    ("empty receipt", "text/plain", b"~[CONF:]", (200,), None, ("~[CONF", "CONF:"), "Confirmation malformed[2]: ~[CONF:]"),
    ("attachment reference without quotes", "text/plain", b"~[ATT RID:1234 type:image ext:png]", (200,), None,
     ("ATT RID", "1234"), "Malformed message"),
)


class Writer(VoicemailServer):
    """bob as a plain SIP client: MESSAGEs over UDP to a user through Kamailio, answering its
    digest challenge."""

    def message(self, to_user, content_type, body, timeout=15):
        """Sends one MESSAGE; the final answer's status (after one challenge)."""
        call_id, tag = f"{uuid.uuid4()}@{DOMAIN}", uuid.uuid4().hex[:10]
        target = f"sip:{to_user}@{DOMAIN}:{self.proxy[1]}"
        return self.send_challenged("MESSAGE", target, lambda authorization: self.build(
            "MESSAGE", target, to_user, call_id, tag, [f"Content-Type: {content_type}"], authorization, body), timeout)


def answers_within_a_second(j, phone, control, what):
    started = time.monotonic()
    control.states()
    control.text()
    took = time.monotonic() - started
    j.note(f"after the {what}: the window answered a read in {took:.2f} s")
    assert took < 1, f"the window took {took:.2f} s to answer a read after the {what}"


def shown(phone, text):
    return any(text in control.name or text in control.text() for control in phone.all_controls())


def run(j):
    kamailio = j.kamailio
    phone = j.alice_set_up()
    bob = Writer(kamailio.port, "bob", USERS["bob"])
    try:
        phone.open_page("Messages")
        j.step("bob writes")
        assert bob.message("alice", "text/plain;charset=UTF-8", FIRST.encode()) == 200
        # (the row is laid out again once its preview is in: the row that shows it is the one to tap)
        wait_until(lambda: FIRST in phone.find("bob", role="table cell", timeout=15).description, 10,
                   "bob's row previewing his text")
        j.step("bob's row")
        phone.click(phone.find("bob", role="table cell"))
        phone.wait_text(FIRST, timeout=10)
        field = phone.find("Message", role="text")
        j.step("bob's conversation")

        for number, (what, content_type, body, answers, shows, hidden, logged) in enumerate(CASES, 1):
            j.step(what)
            before = phone.log().count(logged) if logged else 0
            answer = bob.message("alice", content_type, body)
            j.note(f"the MESSAGE with {what} ({len(body)} bytes, {content_type}) was answered {answer}")
            assert answer in answers, f"the MESSAGE with {what} was answered {answer}, not one of {answers}"
            if shows is not None and answer == 200:
                phone.wait_text(shows, timeout=15)
            answers_within_a_second(j, phone, field, what)
            if logged:
                wait_until(lambda: phone.log().count(logged) > before, 5, f"the log line {logged!r} for the {what}")
            # The next ordinary text shows, and by then nothing of the odd one does.
            after = f"after case {number}"
            assert bob.message("alice", "text/plain", after.encode()) == 200
            phone.wait_text(after, timeout=15)
            answers_within_a_second(j, phone, field, f"text after the {what}")
            for text in hidden:
                assert not shown(phone, text), f"the conversation shows {text!r} of the {what}"
            j.step(f"after the {what}")
        assert phone.process.poll() is None, "the program ended"
    finally:
        bob.close()
    assert phone.stop() == 0
