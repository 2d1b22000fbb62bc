"""alice writes to bob (baresip) and to carol (linphonec), each writes back, all with non-ASCII
text; the Messages list then holds one conversation per person (bob's From carries his port and
transport, which the address alice typed does not), each with both directions in it, and after a
restart of the program everything is still there."""

import re

from harness.driver import settled
from harness.processes import Timeout, wait_until

TIMEOUT = 260

TO_BOB = "Grüße 😀 привет, bob"
FROM_BOB = "Grüße 😀 привет from bob"
TO_CAROL = "Grüße 😀 привет, carol"
FROM_CAROL = "Grüße 😀 привет from carol"


def write_new_message(j, phone, to_whom, text):
    """A new conversation from the Messages page's New Message: the recipient typed, the text
    typed, Send pressed."""
    phone.open_page("Messages")
    phone.click(phone.find("New Message", role="push button"))
    to = phone.find("To", role="text")
    phone.type(to, to_whom)
    phone.press("Enter")
    message = phone.find("Message", role="text")
    phone.type(message, text)
    wait_until(lambda: message.text() == text, 5, f"the message field showing {text!r}")
    phone.click(phone.find("Send", role="push button"))
    j.step(f"sent to {to_whom}")


def back_to_list(j, phone):
    """The top bar's Back, from a conversation to the Messages list."""
    phone.click(phone.find("Back", role="push button"))
    phone.find("New Message", role="push button")
    j.step("messages list")


def conversation_names(phone):
    """The names of the Messages list's rows (each row is a table cell named after its person)."""
    return sorted(cell.name for cell in phone.controls() if cell.role == "table cell" and cell.name)


def one_row_each(phone, timeout):
    """Waits for the Messages list to show one row for bob and one for carol, and nothing else."""
    try:
        return wait_until(lambda: conversation_names(phone) == ["bob", "carol"], timeout, "one row each")
    except Timeout:
        raise AssertionError(f"the Messages list shows {conversation_names(phone)}, not one row for bob and one "
                             "for carol")


def run(j):
    kamailio = j.kamailio
    # (bob's SIP trace shows what he receives: baresip prints no message text on its own here)
    bob = j.baresip("bob", contacts=[kamailio.uri("alice")], sip_trace=True)
    carol = j.linphonec("carol")
    phone = j.alice_set_up(bob, carol)

    write_new_message(j, phone, "bob", TO_BOB)
    wait_until(lambda: TO_BOB in bob.output(), 10, "bob showing alice's message")
    bob.send_message(FROM_BOB)
    phone.wait_text(FROM_BOB, timeout=15)
    j.step("bob's answer in his conversation")
    back_to_list(j, phone)

    write_new_message(j, phone, "carol", TO_CAROL)
    carol.wait_output(re.escape(TO_CAROL), timeout=15)
    carol.send(f"chat {kamailio.uri('alice')} {FROM_CAROL}")
    phone.wait_text(FROM_CAROL, timeout=15)
    j.step("carol's answer in her conversation")
    back_to_list(j, phone)

    one_row_each(phone, 10)
    j.note(f"conversations: {conversation_names(phone)}")
    assert phone.stop() == 0

    again = j.softphone(home=phone.home).start()
    # (its start done: the account registered again)
    kamailio.wait_registered("alice", timeout=20)
    again.open_page("Messages")
    one_row_each(again, 15)
    j.step("after the restart")
    for name, texts in (("bob", (TO_BOB, FROM_BOB)), ("carol", (TO_CAROL, FROM_CAROL))):
        row = again.find(name, role="table cell")
        settled(row)
        again.click(row)
        for text in texts:
            again.wait_text(text, timeout=10)
        j.step(f"{name}'s conversation after the restart")
        back_to_list(j, again)
    assert again.stop() == 0
