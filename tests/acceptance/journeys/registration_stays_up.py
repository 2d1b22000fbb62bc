"""An account with a 60 s expiry, set up through the screens, stays registered for three refresh
periods: each refresh reaches Kamailio before the last one expires, the location table never
loses alice, and the screen never says "not registered"."""

from harness.processes import holds_for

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


def authenticated_registers(kamailio):
    return [line for line in kamailio.trace("REGISTER") if " auth=/ " not in f" {line} "]
