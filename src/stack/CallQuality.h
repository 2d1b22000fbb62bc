#pragma once
// How good a call sounds: a mean opinion score from 1 to 4.5 by a simplified ITU-T G.107
// E-model over the receiving side's statistics.
#include "stack/CallStatistics.h"

#include <QString>

namespace stack {

// What an estimate with nothing to rate gives: no packet came since the previous one.
constexpr float kNoMosData = 0.0f;

// The MOS for a codec (by encoding name, any case; unknown codecs count as opus), round trip and
// jitter in ms and loss in percent.
float calculateMos(const QString& codec, unsigned rttMs, unsigned jitterMs, float lossPercent);
// The MOS over the interval since the previous estimate of the same call: the two counters hold
// the lost and received packet counts of that estimate and move on to the current ones.
// kNoMosData when nothing was received or lost in the interval.
float calculateMos(const CallStatistics& stats, int* prevLost, int* prevReceived);

} // namespace stack
