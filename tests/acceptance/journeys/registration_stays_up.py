"""An account with a 60 s expiry, set up through the screens, stays registered for three refresh
periods: each refresh reaches Kamailio before the last one expires, the location table never
loses alice, and the screen never says "not registered". Then the expiry is changed on the
account's screen. Kamailio knows the client by its Call-ID and CSeq: every REGISTER, the
challenged re-sends, the change's unregistration and new registration and the unregistration at
quit included, carries the first one's Call-ID and the CSeq after the one before it."""

from harness.processes import holds_for, wait_until

TIMEOUT = 260
EXPIRY = 60
NEW_EXPIRY = 50
PERIODS = 3


def run(j):
    kamailio = j.kamailio
    phone = j.softphone().start()
    phone.set_up_account(kamailio.server(), "alice", "alice-secret",
                         more=(("Registration expiry (s)", str(EXPIRY)),))
    kamailio.wait_registered("alice", timeout=10)
    contact = kamailio.location()["alice"][0]
    j.note(f"registered: {contact}")
    assert int(contact.get("Expires", "0")) <= EXPIRY, f"registered for longer than {EXPIRY} s: {contact}"
    phone.wait_text("registered", timeout=10)
    first = len(authenticated_registers(kamailio))

    # Three periods and a little: the location must hold alice all along.
    def still_registered():
        shown = [c for c in phone.all_controls() if "not registered" in c.name or "not registered" in c.text()]
        return kamailio.location().get("alice") and not shown
    holds_for(still_registered, PERIODS * EXPIRY + 5, "alice in the location table, the screen not saying not registered")
    refreshes = len(authenticated_registers(kamailio)) - first
    j.note(f"{refreshes} refreshes in {PERIODS} periods")
    assert refreshes >= PERIODS, f"only {refreshes} refreshes in {PERIODS} periods of {EXPIRY} s"
    assert not unregistrations(kamailio), "an Expires: 0 REGISTER was sent"

    # Another expiry is another binding at Kamailio, but the same client: the account's screen
    # unregisters the old one and registers the new one, with the same Call-ID.
    change_expiry(j, phone, NEW_EXPIRY)
    wait_until(lambda: [line for line in authenticated_registers(kamailio) if f" expires={NEW_EXPIRY} " in line], 20,
               f"a REGISTER for {NEW_EXPIRY} s with credentials")
    kamailio.wait_registered("alice", timeout=10)
    before_quit = len(unregistrations(kamailio))
    assert phone.stop() == 0
    # It unregisters as it ends.
    wait_until(lambda: len(unregistrations(kamailio)) > before_quit, 10, "the unregistration at quit")
    registers = kamailio.trace("REGISTER")
    j.note(f"{len(registers)} REGISTERs")
    check_one_binding(registers)


def fields_of(line):
    return dict(field.split("=", 1) for field in line.split() if "=" in field)


def check_one_binding(registers):
    first = fields_of(registers[0])
    last = int(first["cseq"]) - 1
    for line in registers:
        fields = fields_of(line)
        assert fields["callid"] == first["callid"], f"a REGISTER with a Call-ID other than the first's: {line}"
        assert int(fields["cseq"]) == last + 1, f"CSeq {fields['cseq']} after {last}: {line}"
        last = int(fields["cseq"])


def change_expiry(j, phone, seconds):
    """More, Account, "Set up account": the expiry alone typed anew, then Accept."""
    phone.click(phone.find("More", timeout=10))
    phone.click(phone.find("Account", role="list item", timeout=10))
    phone.click(phone.find("Set up account", timeout=10))
    field = phone.find("Registration expiry (s)", role="text", timeout=10)
    phone.replace_text(field, str(seconds))
    wait_until(lambda: field.text() == str(seconds), 5, f"the expiry showing {seconds} (shows {field.text()!r})")
    phone.click(phone.find("Accept", role="push button", timeout=10, exact=False))
    j.step(f"expiry changed to {seconds} s")


def unregistrations(kamailio):
    return [line for line in kamailio.trace("REGISTER") if "expires=0" in line]


def authenticated_registers(kamailio):
    return [line for line in kamailio.trace("REGISTER") if " auth=/ " not in f" {line} "]
