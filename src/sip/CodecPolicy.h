#pragma once
// The codecs a call offers on the current network type: the settings under "wifiCodecs." or
// "cellCodecs." switch codecs on and order them (explicit "_priority" values first, then the
// "codecsOrder." lists); everything else stays out of offers. Also the video quality level and
// the table of H.264 sizes the media subsystem's H.264 code reads.
#include "stack/MediaTypes.h"
#include "stack/VideoTypes.h"

#include <QList>
#include <QSize>
#include <QString>

namespace stack {
class Endpoint;
}

namespace sip {

struct VideoQualityRow {
    int quality = 0;
    QString profileLevelId; // H.264 decoder "profile-level-id"
    int bitRate = 0; // average and maximum, bit/s
    QSize h264Size; // also VP8
    QSize h263Size; // H.263 and H.263-1998
    bool operator==(const VideoQualityRow&) const = default;
};

struct H264SizeRow {
    int width = 0;
    int height = 0;
    int bitRate = 0;
    int profile = 0;
    int level = 0;
    bool operator==(const H264SizeRow&) const = default;
};

// Process-wide: written by the codec policy, read by the media subsystem's video code.
class H264SizeTable {
public:
    static void clear();
    static void add(const H264SizeRow& row);
    static QList<H264SizeRow> rows();
    // All rows at once: a reader never sees a table half rebuilt.
    static void setRows(const QList<H264SizeRow>& rows);

    // The encoding parameters of the current quality level.
    static void setQuality(const VideoQualityRow& row);
    static VideoQualityRow quality();
    // The tablet device class (wider H.264 presets); false on a phone-sized device.
    static void setIpadMode(bool on);
    static bool ipadMode();
};

class CodecPolicy {
public:
    static const QString wifiPrefix; // "wifiCodecs."
    static const QString cellPrefix; // "cellCodecs."

    // Applies the policy of the prefix to the endpoint's offers now, on the calling thread.
    static void apply(stack::Endpoint& endpoint, const QString& prefix);
    // The audio codecs of the table (the endpoint's, with the codecs registered above the stack)
    // the policy allows, in offer order; codecs the table lacks are left out with a log line each.
    static QList<stack::CodecSpec> audioCodecs(const QString& prefix, const QList<stack::CodecSpec>& table);
    // The same over the stack's built-in codecs alone.
    static QList<stack::CodecSpec> audioCodecs(const QString& prefix);
    // The video codecs the policy allows, in offer order, with the H.264 decoder fmtp of the
    // quality level ("profile-level-id" and "packetization-mode").
    static QList<stack::CodecSpec> videoCodecs(const QString& prefix);
    // Size, frame rate and bit rate of the quality level for every video codec.
    static stack::VideoParams videoParams(int videoQuality);

    static bool isDeviceSlow();
    static bool isSlowMachine(const QString& machine);
    // Frames per second for video encoding and capture.
    static int getFPSrate();

    // A level outside -1..3 uses the first row.
    static VideoQualityRow qualityRow(int videoQuality);
    static QList<H264SizeRow> sizeRows(int videoQuality);
};

} // namespace sip
