#include "stack/CallQuality.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stack {

namespace {

struct CodecImpairment {
    const char* name;
    float a, b, c;
    unsigned short delayMs;
};

// Loss-impairment curve (A, B, C) and the codec's own delay; the last row serves unknown codecs.
constexpr CodecImpairment kTable[] = {
    {"PCMA", 0, 22, 20, 20},
    {"PCMU", 0, 22, 20, 20},
    {"G729", 11, 31, 15, 25},
    {"GSM", 22.931f, 0.155f, 42.175f, 25},
    {"speex", 28.244f, 0.2043f, 27.423f, 25},
    {"iLBC", 20.836f, 0.762f, 18.013f, 25},
    {"SILK", 18.3442f, 1.54894f, 1.31953f, 25},
    {"opus", 18.3442f, 1.54894f, 1.31953f, 25},
};

const CodecImpairment& rowOf(const QString& codec)
{
    for (const CodecImpairment& row : kTable)
        if (codec.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return row;
    return kTable[std::size(kTable) - 1];
}

float step(float x) { return x >= 0 ? 1.0f : 0.0f; }

} // namespace

float calculateMos(const QString& codec, unsigned rttMs, unsigned jitterMs, float lossPercent)
{
    const CodecImpairment& row = rowOf(codec);
    const float d = float(row.delayMs) + float(rttMs) + float(jitterMs);
    const float id = 0.024f * d + 0.11f * (d - 177.3f) * step(d - 177.3f);
    const float ie = row.a + row.b * std::log(1.0f + row.c * lossPercent / 100.0f);
    const float r = 93.2f - id - ie + 5.0f;
    // 0 is kept for "no data" (a rating that is not a number), so the worst rating gives 1.
    float mos = kNoMosData;
    if (r > 0 && r < 100)
        mos = 1.0f + 0.035f * r + 7.0f * r * (r - 60.0f) * (100.0f - r) / 1000000.0f;
    else if (r <= 0)
        mos = 1.0f;
    else if (r >= 100)
        mos = 4.5f;
    const auto fixed = [](float v) { return QString::number(v, 'f', 2); };
    LOGV("calculate_mos: R = %@ = 93.2 - %@ - %@ + %@ MOS=%@", fixed(r), fixed(id), fixed(ie), fixed(5.0f), fixed(mos));
    return mos;
}

float calculateMos(const CallStatistics& stats, int* prevLost, int* prevReceived)
{
    const quint32 lost = quint32(std::max<qint64>(stats.rxLost, 0));
    const quint32 received = quint32(stats.rxPackets);
    const quint32 lastLost = quint32(std::max(prevLost ? *prevLost : 0, 0));
    const quint32 lastReceived = quint32(std::max(prevReceived ? *prevReceived : 0, 0));
    // The cumulative loss falls when late packets turn up: that is no loss, not four billion.
    const quint32 lostDelta = lost > lastLost ? lost - lastLost : 0;
    const quint32 receivedDelta = received > lastReceived ? received - lastReceived : 0;
    if (prevLost)
        *prevLost = int(lost);
    if (prevReceived)
        *prevReceived = int(received);
    // Nothing came and nothing was lost: there is nothing to rate.
    if (receivedDelta == 0 && lostDelta == 0)
        return kNoMosData;
    const float loss
        = receivedDelta ? float(lostDelta) * 100.0f / float(receivedDelta) : std::numeric_limits<float>::infinity();
    const unsigned rtt = stats.rttMs > 0 ? unsigned(stats.rttMs) : 0;
    return calculateMos(stats.codec, rtt, stats.rxJitterMs, loss);
}

} // namespace stack
