"""Only the operator's command server can speak for the operator. alice is set up through the
screens with the built-in settings plus a command server ("commandServer" sip:cmd@ her server) and
the balance read over server commands, never kept (so each showing of the dial pad asks again). A
balance request goes to the sender of the last command the program believed, and the dial pad's
Balance tells the amount ("Account state") of a command that answers it.

- Someone sends a command straight to the program's SIP port, with Kamailio's address in Via and the
  command server's name in From and P-Asserted-Identity: the program logs that it came from
  elsewhere, its next balance request finds no command server, and the Balance never tells the
  forged amount.
- bob, another customer of the same provider, sends a command text through Kamailio, asserting
  himself the command server's identity: Kamailio asserts his own instead, as a provider does, and
  the text shows in no conversation (his next plain text does), as no balance, and takes no route.
- The command server itself, signed in at Kamailio, sends its command through Kamailio, which
  asserts its identity: the next
  balance request reaches it, and the amount it answers shows. After bob tries again, the next
  request still reaches the command server, not bob."""

import re
import socket
import time
import uuid

from harness.processes import wait_until
from harness.sip import DOMAIN, USERS
from journeys.bad_datagram import listening_port
from journeys.bad_messages import answers_within_a_second, shown
from journeys.message_waiting import VoicemailServer

TIMEOUT = 200
COMMAND_SERVER = ("cmd", "cmd-secret")
MARKER = "RIZIDEZ_COMMAND"
ASK = f"{MARKER} : Get account"
NOT_ROUTED = "is not from the account's server: not routed"
NO_ROUTE = "no command server known for account"
SERVER_URI = f"sip:{COMMAND_SERVER[0]}@{DOMAIN}"
# The headers an answer copies from its request.
HEADER = re.compile(r"(?i)(via|v|from|f|to|t|call-id|i|cseq)\s*:")
PLAIN = "bob's plain text after his command text"


def command(amount):
    return f"{MARKER} : Message : Command\r\n{MARKER} : Account state : {amount}\r\n"


def use_command_settings(j):
    """The built-in settings with a command server and the balance over server commands for new
    accounts, and a balance never kept (each showing of the dial pad asks again)."""
    def edit(text):
        assert "commandServer" not in text, "the built-in settings name a command server already"
        text = text.replace('<dict key="account">', '<dict key="account">\n      '
                            f'<string key="commandServer" value="{SERVER_URI}"/>\n      '
                            '<dict key="balance"><number key="type" value="1"/></dict>', 1)
        return text.replace("<default>", '<default>\n    <number key="balanceCacheTTL" value="-1"/>', 1)
    j.own_settings(edit, f"command server {SERVER_URI}, balance over server commands, never kept")


class Peer(VoicemailServer):
    """A SIP client of its own socket: signs in at Kamailio, sends MESSAGEs (through Kamailio, or
    to any address with the headers it likes) and answers the requests that reach it 200."""

    def __init__(self, target_port, user, password):
        super().__init__(target_port, user, password)
        self.received = []  # (method, Call-ID, body) of each request that reached it
        self.last_call_id = None  # of the last MESSAGE it sent

    def message(self, to_user, body, sender=None, via=None, asserted=None, timeout=10):
        """A text/plain MESSAGE; `sender` (the From URI) and `via` ("host:port" of the top Via)
        default to this client's own; `asserted`: a P-Asserted-Identity it writes. The final
        answer."""
        target = f"sip:{to_user}@{DOMAIN}:{self.proxy[1]}"
        call_id = self.last_call_id = f"{uuid.uuid4()}@{DOMAIN}"
        tag = uuid.uuid4().hex[:10]
        headers = ["Content-Type: text/plain;charset=UTF-8"]
        if asserted:
            headers.append(f"P-Asserted-Identity: <{asserted}>")
        return self.send_challenged("MESSAGE", target, lambda authorization: self.build(
            "MESSAGE", target, to_user, call_id, tag, headers, authorization, body.encode(), via, sender), timeout)

    def serve(self, seconds=0.0):
        """Answers 200 to each request waiting on the socket (and those arriving within `seconds`),
        keeping them in `received`."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left > 0:
                self.sock.settimeout(left)
            else:
                self.sock.setblocking(False)
            try:
                data, source = self.sock.recvfrom(65535)
            except (BlockingIOError, socket.timeout):
                return
            head, _, body = data.decode(errors="replace").partition("\r\n\r\n")
            lines = head.split("\r\n")
            match = re.match(r"([A-Z]+) \S+ SIP/2\.0$", lines[0])
            if not match:
                continue  # a late answer to one of its own requests
            kept = [line for line in lines[1:] if HEADER.match(line)]
            answer = ["SIP/2.0 200 OK"]
            for line in kept:
                to = HEADER.match(line).group(1).lower() in ("to", "t") and ";tag=" not in line
                answer.append(line + (f";tag={uuid.uuid4().hex[:8]}" if to else ""))
            self.sock.sendto(("\r\n".join(answer) + "\r\nContent-Length: 0\r\n\r\n").encode(), source)
            call_id = next((line.split(":", 1)[1].strip() for line in kept
                            if HEADER.match(line).group(1).lower() in ("call-id", "i")), "")
            entry = (match.group(1), call_id, body)
            if entry not in self.received:  # (a retransmission is answered, kept once)
                self.received.append(entry)

    def wait_request(self, text, timeout=15):
        """The first request that reached it since the last wait whose body holds `text`."""
        return self.wait_for(lambda entry: text in entry[2], f"a request with {text!r}", timeout)

    def wait_for(self, matches, what, timeout=15):
        """The first request (method, Call-ID, body) that reached it since the last wait and
        `matches`."""
        deadline = time.monotonic() + timeout
        while True:
            for index, entry in enumerate(self.received):
                if matches(entry):
                    del self.received[:index + 1]
                    return entry
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{self.user}: no {what} within {timeout} s (received {self.received})")
            self.serve(min(left, 0.5))


def show_dial_pad(phone):
    """The dial pad shown again (the Recent page, then the Dialpad page), which asks for the
    balance; its Balance button."""
    phone.open_page("Recent")
    phone.open_page("Dialpad")
    return phone.find("Balance", role="push button")


def asks_nobody(j, phone, nobody, what):
    """The dial pad shown again asks for the balance, and the request finds no command server: the
    program's log says so, and none of `nobody` received it."""
    before = phone.log().count(NO_ROUTE)
    balance = show_dial_pad(phone)
    wait_until(lambda: phone.log().count(NO_ROUTE) > before, 10, f"the balance request without a route {what}")
    for peer in nobody:
        peer.serve()
        assert not [entry for entry in peer.received if ASK in entry[2]], f"{peer.user} got the balance request {what}"
    j.note(f"{what}: the balance request found no command server; the Balance tells {balance.description!r}")
    return balance


def answered_by_server(j, phone, server, amount, what):
    """The dial pad shown again sends its balance request to the command server, in the dialogue
    of its last command (its Call-ID), and the server answers with a command giving `amount`; the
    Balance tells it."""
    balance = show_dial_pad(phone)
    ask = server.wait_request(ASK)
    j.note(f"{what}: the command server got the balance request (Call-ID {ask[1]})")
    assert ask[1] == server.last_call_id, "the balance request's Call-ID is not that of the server's last command"
    assert server.message("alice", command(amount)) == 200
    wait_until(lambda: balance.description == amount, 10,
               f"the Balance telling {amount!r} {what} (tells {balance.description!r})")
    j.step(f"balance {amount} {what}")
    answers_within_a_second(j, phone, balance, f"balance {amount}")
    return balance


def refused_its_route(phone, sent, what):
    """The log line refusing a command its route appears for this one, after `sent()`."""
    before = phone.log().count(NOT_ROUTED)
    answer = sent()
    wait_until(lambda: phone.log().count(NOT_ROUTED) > before, 5, f"the log refusing the {what} its route")
    return answer


def run(j):
    use_command_settings(j)
    # Kamailio asserts the identity each sender signed in as, as a provider does for its customers.
    kamailio = j.kamailio_with_users({COMMAND_SERVER[0]: COMMAND_SERVER[1]}, defines=("WITH_ASSERTED_IDENTITY",))
    server = Peer(kamailio.port, *COMMAND_SERVER)
    bob = Peer(kamailio.port, "bob", USERS["bob"])
    forger = None
    try:
        assert server.register() == 200, "the command server did not sign in at Kamailio"
        assert bob.register() == 200, "bob did not sign in at Kamailio"
        phone = j.alice_set_up()
        port = listening_port(phone, "UDP")
        forger = Peer(port, COMMAND_SERVER[0], "")
        j.note(f"the program listens on UDP {port}; Kamailio on {kamailio.port}; the forger on {forger.port}")
        asks_nobody(j, phone, [server], "at start")
        j.step("dial pad with its balance")

        j.step("forged command")
        answer = refused_its_route(phone, lambda: forger.message(
            "alice", command("999.99"), sender=f"sip:{COMMAND_SERVER[0]}@{DOMAIN}:{forger.port}",
            via=kamailio.server(), asserted=SERVER_URI), "forged command")
        j.note(f"the forged command was answered {answer}")
        assert f"sent from {DOMAIN}:{forger.port}, asserted (null)) {NOT_ROUTED}" in phone.log(), \
            "the forged command was not refused for where it came from"
        balance = asks_nobody(j, phone, [forger, server], "after the forged command")
        assert "999.99" not in balance.description, "the Balance tells the forged amount"

        j.step("bob's command text")
        # (bob asserts himself the command server; Kamailio asserts who he is)
        assert refused_its_route(phone, lambda: bob.message("alice", command("555.55"), asserted=SERVER_URI),
                                 "bob's command text") == 200
        assert (f"from sip:bob@{DOMAIN} (account 0, sent from {kamailio.server()}, asserted <sip:bob@{DOMAIN}>) "
                f"{NOT_ROUTED}") in phone.log(), "bob's command text was not refused as his own"
        balance = asks_nobody(j, phone, [bob, server], "after bob's command text")
        assert "555.55" not in balance.description, "the Balance tells bob's amount"
        phone.open_page("Messages")
        assert bob.message("alice", PLAIN) == 200
        # (the conversations list previews his last text in his row's description)
        wait_until(lambda: PLAIN in phone.find("bob", role="table cell", timeout=15).description, 10,
                   "bob's row previewing his plain text")
        assert not shown(phone, "555.55") and not shown(phone, MARKER), "bob's command text shows as a message"
        j.step("bob's text shows, his command text does not")

        j.step("the command server's command")
        assert server.message("alice", command("12.50")) == 200
        answered_by_server(j, phone, server, "12.50", "from the command server")

        j.step("bob tries again")
        assert refused_its_route(phone, lambda: bob.message("alice", command("555.55"), asserted=SERVER_URI),
                                 "bob's second text") == 200
        answered_by_server(j, phone, server, "13.75", "after bob's second command text")
        bob.serve()
        assert not [entry for entry in bob.received if ASK in entry[2]], "bob got a balance request"
        assert phone.process.poll() is None, "the program ended"
    finally:
        for peer in (server, bob, forger):
            if peer:
                peer.close()
    assert phone.stop() == 0
