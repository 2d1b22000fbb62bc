"""An account with a 60 s expiry, set up through the screens, stays registered for three refresh
periods: each refresh reaches Kamailio before the last one expires, the location table never
loses alice, and the screen never says "not registered". Kamailio knows the binding by its
Call-ID and CSeq: every REGISTER, the challenged re-send and the unregistration at quit included,
carries the first one's Call-ID and the CSeq after the one before it."""

from harness.processes import holds_for, wait_until

TIMEOUT = 260
EXPIRY = 60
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
    assert not [line for line in kamailio.trace("REGISTER") if "expires=0" in line], \
        "an Expires: 0 REGISTER was sent"
    assert phone.stop() == 0
    # It unregisters as it ends.
    wait_until(lambda: [line for line in kamailio.trace("REGISTER") if "expires=0" in line], 10,
               "the unregistration at quit")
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


def authenticated_registers(kamailio):
    return [line for line in kamailio.trace("REGISTER") if " auth=/ " not in f" {line} "]
