"""A message to "carol" typed in a new conversation goes to sip:carol@<the account's domain>
through the server the account registered with (Kamailio on a port other than 5060), is challenged
there and reaches linphonec, which shows its text (baresip would take it silently)."""

import re

from harness.processes import wait_until

TIMEOUT = 120
TEXT = "Hello carol, Grüße from alice"


def run(j):
    kamailio = j.kamailio
    carol = j.linphonec("carol")
    phone = j.alice_set_up(carol)
    assert kamailio.port != 5060

    phone.open_page("Messages")
    j.step("messages page")
    phone.click(phone.find("New Message", role="push button"))
    to = phone.find("To", role="text")
    phone.type(to, "carol")
    phone.press("Enter")
    j.step("recipient carol")
    message = phone.find("Message", role="text")
    phone.type(message, TEXT)
    wait_until(lambda: message.text() == TEXT, 5, f"the message field showing {TEXT!r}")
    phone.click(phone.find("Send", role="push button"))
    j.step("sent")

    wait_until(lambda: kamailio.trace("MESSAGE"), 10, "the MESSAGE at Kamailio")
    messages = kamailio.trace("MESSAGE")
    assert "ruri=sip:carol@127.0.0.1" in messages[0], messages
    wait_until(lambda: kamailio.challenged("MESSAGE"), 10, "the MESSAGE answered after its challenge")
    shown = carol.wait_output(re.escape(TEXT), timeout=10)
    j.note(f"carol shows: {shown.group(0)!r}")
    assert phone.stop() == 0
