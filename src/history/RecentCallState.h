#pragma once
// States of a finished call; outgoing states carry the bit 0x100.
#include <QtGlobal>

namespace history {

enum RecentCallState : qint32 {
    rcsUnknown = 0,
    rcsMissed = 1,
    rcsInAswered = 2,
    rcsOutAnswered = 0x102,
    rcsUnAnswered = 0x104,
    rcsBusy = 0x108,
    rcsFailed = 0x110,
};

inline bool isOutgoing(qint32 state) { return (state & 0x100) != 0; }

} // namespace history
