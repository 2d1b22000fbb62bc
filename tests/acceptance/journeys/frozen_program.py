"""A call from the dial pad to bob (baresip, a 1 kHz tone) on a machine so loaded that the whole
program stops three times for a second, four seconds apart, while its speaker is recorded for 20 s:
each freeze costs bob's tone for about as long as it lasted, and the tone plays on at its true
pitch right after it, not seconds later."""

import threading
import time

from harness.sound import blocks_text
from journeys.call_tones import SECONDS

TIMEOUT = 150

BOB_HZ = 1000
FREEZES = 3
FREEZE = 1.0  # seconds
APART = 4.0  # seconds between two freezes
# A freeze of 10 blocks costs at most this many in a row (the blocks it cuts into at each end,
# and what the card and the call's queue take to play again).
LONGEST_LOSS = 12


def longest_run(blocks, value=False):
    longest = run = 0
    for block in blocks:
        run = run + 1 if block == value else 0
        longest = max(longest, run)
    return longest


def run(j):
    bob = j.baresip("bob", tone_hz=BOB_HZ)
    phone = j.alice_set_up(bob)
    j.call_baresip(phone, bob)
    j.sound.hear("speaker", BOB_HZ)
    j.step("call up, bob heard")

    def freezes():
        time.sleep(APART / 2)
        for _ in range(FREEZES):
            phone.freeze(FREEZE)
            time.sleep(APART)
    freezer = threading.Thread(target=freezes)
    freezer.start()
    try:
        blocks = j.sound.pitch_blocks([("speaker", BOB_HZ)], SECONDS)[0]
    finally:
        freezer.join()
    j.note(f"the program's speaker plays {BOB_HZ} Hz at its pitch in {sum(blocks)}/{len(blocks)} blocks "
           f"with {FREEZES} freezes of {FREEZE} s: {blocks_text(blocks)}")
    assert len(blocks) >= SECONDS * 10 - 1, f"only {len(blocks)} blocks"
    assert longest_run(blocks) <= LONGEST_LOSS, f"{longest_run(blocks)} blocks in a row lost"
    assert sum(blocks) >= len(blocks) - FREEZES * LONGEST_LOSS, f"{sum(blocks)}/{len(blocks)} blocks"

    phone.click(phone.find("End call", role="push button", timeout=10, exact=False))
    bob.wait_event("CALL_CLOSED", timeout=15)
    assert phone.stop() == 0
