/*
 * Turns the user's codec settings into what an endpoint offers. A static table ties each settings
 * switch to a codec; enabledRows filters it by switch, order and packetization mode and sorts it,
 * and audioCodecs and videoCodecs turn the surviving rows into stack specs. The apply method runs
 * the whole chain: it publishes the device class and the H.264 tables, adjusts the AMR parameters,
 * then hands codec lists and picture parameters to the endpoint. The published tables live in one
 * process-wide record behind a mutex, so other threads can read them while a policy is applied.
 */
#include "sip/CodecPolicy.h"

#include "core/Askable.h"
#include "core/DeviceIdentity.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "sip/Keys.h"
#include "stack/Endpoint.h"

#include <QMutex>

#include <algorithm>

namespace sip {

namespace {

enum class Kind { Audio, Video };

struct CodecRow {
    const char* switchKey;
    // Audio rows hold the full stack id (name, clock rate, channels) that stackCodec looks up;
    // video rows hold the name and the payload type that videoCodecs splits apart.
    const char* codec;
    Kind kind;
};

// The order of this table breaks ties between equal priorities.
const CodecRow codecRows[] = {
    {"enableG711u", "PCMU/8000/1", Kind::Audio},   {"enableG711a", "PCMA/8000/1", Kind::Audio},
    {"enableG722", "G722/16000/1", Kind::Audio},   {"enableG7221", "G7221/16000/1", Kind::Audio},
    {"enableGSM", "GSM/8000/1", Kind::Audio},      {"enableG729", "G729/8000/1", Kind::Audio},
    {"enableAMRNB", "AMR/8000/1", Kind::Audio},    {"enableAMRWB", "AMR-WB/16000/1", Kind::Audio},
    {"enableILBC", "iLBC/8000/1", Kind::Audio},    {"enableSPEEX", "speex/8000/1", Kind::Audio},
    {"enableSILKNB", "SILK/8000/1", Kind::Audio},  {"enableSILKMB", "SILK/12000/1", Kind::Audio},
    {"enableSILKWB", "SILK/16000/1", Kind::Audio}, {"enableSILKUWB", "SILK/24000/1", Kind::Audio},
    {"enableOPUS", "opus/48000/1", Kind::Audio},   {"enableH264", "H264/116", Kind::Video},
    {"enableH264", "H264/117", Kind::Video},       {"enableH263P", "H263-1998/115", Kind::Video},
    {"enableH263", "H263/34", Kind::Video},        {"enableVP8", "VP8/121", Kind::Video},
};

// The first row doubles as the fallback in qualityRow and as the starting value of the shared
// tables, so it has to stay first.
const VideoQualityRow qualityRows[] = {
    {-1, QStringLiteral("420009"), 100000, {144, 192}, {176, 144}},
    {0, QStringLiteral("42000A"), 150000, {144, 192}, {176, 144}},
    {1, QStringLiteral("42000B"), 192000, {288, 288}, {352, 288}},
    {2, QStringLiteral("42000C"), 200000, {240, 320}, {352, 288}},
    {3, QStringLiteral("42000D"), 256000, {360, 480}, {352, 288}},
};

// Each row joins from the quality level in front of it; the last keeps level 14.
const std::pair<int, H264SizeRow> sizeTable[] = {
    {-1, {144, 192, 100000, 66, 9}}, {0, {144, 192, 150000, 66, 10}}, {1, {288, 288, 192000, 66, 11}},
    {2, {240, 320, 200000, 66, 12}}, {3, {360, 480, 256000, 66, 14}},
};

const char* const slowMachines[] = {"iPhone1,1", "iPhone1,2", "iPhone2,1", "iPhone3,1", "iPhone3,3"};

QVariant policyValue(const QString& path) { return core::Utils::objectFromUserDefaultsForPath(path); }

// With prefix "wifiCodecs." and kind "audio" this reads "codecsOrder.wifiCodecs.audio". The
// entries must be full switch keys such as "wifiCodecs.enableG722", because orderOf searches for
// the prefixed key.
QStringList orderList(const QString& prefix, const char* kind)
{
    QStringList entries = policyValue(QStringLiteral("codecsOrder.%1%2").arg(prefix, QLatin1String(kind)))
                              .toString()
                              .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& entry : entries)
        entry = entry.trimmed();
    return entries;
}

// 0: not ordered, so not offered.
int orderOf(const QString& key, const QStringList& audioOrder, const QStringList& videoOrder)
{
    // A missing priority reads as 0 and falls through to the lists. There indexOf gives -1 for an
    // absent key, so adding 1 yields 0 again, while the first entry gets order 1.
    int order = policyValue(key + QLatin1String("_priority")).toInt();
    if (order == 0)
        order = int(audioOrder.indexOf(key)) + 1;
    if (order == 0)
        order = int(videoOrder.indexOf(key)) + 1;
    return order;
}

// Mode 0 offers only packetization mode 0 (row "H264/116"), mode 1 only mode 1 ("H264/117").
bool packetizationAllows(const CodecRow& row, int mode)
{
    // Modes other than 0 and 1 keep both H.264 rows, and rows of other codecs pass in each mode.
    const QString codec = QLatin1String(row.codec);
    const bool dropped
        = (mode == 0 && codec == QLatin1String("H264/117")) || (mode == 1 && codec == QLatin1String("H264/116"));
    if (dropped)
        LOGI("forceH264PacketizationModeInSDP %d disabled %@", mode, codec);
    return !dropped;
}

// The speed is only logged; the prefix of the device type alone decides the tablet mode that is
// published.
void applyDeviceClass()
{
    LOGI("Recognized device speed [0-3] = %d",
         int(core::Askable::askForInt(sip::kResourceManagerCheckDeviceTypeSpeed, 0)));
    const QString type = core::Askable::askForObject(sip::kResourceManagerCheckDeviceType).toString();
    const bool tablet = type.startsWith(QLatin1String("iPad"));
    H264SizeTable::setIpadMode(tablet);
    if (!tablet)
        LOGI("iPhone3GS detected limit to ultrafast h264 preset.");
}

void rebuildVideoTables(int videoQuality)
{
    H264SizeTable::setRows(CodecPolicy::sizeRows(videoQuality));
    H264SizeTable::setQuality(CodecPolicy::qualityRow(videoQuality));
}

// Ids are compared without regard to case. The result is a copy, so the opus limit below changes
// this offer and leaves the caller's table as it was.
std::optional<stack::CodecSpec> stackCodec(const CodecRow& row, const QList<stack::CodecSpec>& table)
{
    const QString id = QLatin1String(row.codec);
    const auto found = std::find_if(table.begin(), table.end(), [&](const stack::CodecSpec& c) {
        return c.id().compare(id, Qt::CaseInsensitive) == 0;
    });
    if (found == table.end()) {
        LOGW("codec %s is not in the stack: left out of offers", row.codec);
        return std::nullopt;
    }
    stack::CodecSpec spec = *found;
    if (spec.name == QLatin1String("opus") && CodecPolicy::isDeviceSlow()) {
        LOGI("isDeviceSlow=YES limiting opus bw to 8000");
        // Replaces the whole fmtp of the table entry, so parameters the entry carried are not
        // offered on a slow device.
        spec.fmtp = QStringLiteral("maxcodedaudiobandwidth=8000");
    }
    return spec;
}

// AMR is offered octet-aligned, at 12.2 kbit/s narrowband and 12.65 kbit/s wideband.
void configureAmr(stack::Endpoint& endpoint, const QList<stack::CodecSpec>& table)
{
    const struct {
        const char* id;
        const char* name;
        int bitrate;
    } amr[] = {{"AMR/8000/1", "AMRNB", 12200}, {"AMR-WB/16000/1", "AMRWB", 12650}};
    for (const auto& codec : amr) {
        const QString id = QLatin1String(codec.id);
        const bool known = std::any_of(table.begin(), table.end(), [&](const stack::CodecSpec& c) {
            return c.id().compare(id, Qt::CaseInsensitive) == 0;
        });
        if (known) {
            // Starts from the endpoint's present parameters so that only the fmtp and the bit rate
            // change. A codec missing from the table is skipped and logged as "Failed".
            stack::CodecParams params = endpoint.codecParams(id);
            params.fmtp = QStringLiteral("octet-align=1");
            params.bitrate = codec.bitrate;
            endpoint.setCodecParams(id, params);
        }
        LOGI("%s set config %s", codec.name, known ? "OK" : "Failed");
    }
}

// One mutex guards all three values. Until a policy is applied, readers get no rows, the lowest
// quality level and phone mode.
struct Tables {
    QMutex mutex;
    QList<H264SizeRow> rows;
    VideoQualityRow quality = qualityRows[0];
    bool ipadMode = false;
};

Tables& tables()
{
    // Built on the first call, and later calls share the same record.
    static Tables shared;
    return shared;
}

} // namespace

// The trailing dot matters: switch keys are formed by appending directly, as in "wifiCodecs." plus
// "enableOPUS".
const QString CodecPolicy::wifiPrefix = QStringLiteral("wifiCodecs.");
const QString CodecPolicy::cellPrefix = QStringLiteral("cellCodecs.");

void H264SizeTable::clear()
{
    QMutexLocker lock(&tables().mutex);
    tables().rows.clear();
}

void H264SizeTable::add(const H264SizeRow& row)
{
    QMutexLocker lock(&tables().mutex);
    tables().rows.append(row);
}

QList<H264SizeRow> H264SizeTable::rows()
{
    QMutexLocker lock(&tables().mutex);
    // The list is returned by value under the lock, so a later setRows does not disturb a reader
    // still walking its copy.
    return tables().rows;
}

void H264SizeTable::setRows(const QList<H264SizeRow>& rows)
{
    QMutexLocker lock(&tables().mutex);
    tables().rows = rows;
}

void H264SizeTable::setQuality(const VideoQualityRow& row)
{
    QMutexLocker lock(&tables().mutex);
    tables().quality = row;
}

VideoQualityRow H264SizeTable::quality()
{
    QMutexLocker lock(&tables().mutex);
    return tables().quality;
}

void H264SizeTable::setIpadMode(bool on)
{
    QMutexLocker lock(&tables().mutex);
    tables().ipadMode = on;
}

bool H264SizeTable::ipadMode()
{
    QMutexLocker lock(&tables().mutex);
    return tables().ipadMode;
}

namespace {

// The rows a policy switches on, by kind, in priority order.
QList<std::pair<int, const CodecRow*>> enabledRows(const QString& prefix, Kind kind)
{
    const QStringList audioOrder = orderList(prefix, "audio");
    const QStringList videoOrder = orderList(prefix, "video");
    // An unset mode reads as 0, which leaves only the "H264/116" row of the two.
    const int packetization = policyValue(QStringLiteral("forceH264PacketizationModeInSDP")).toInt();
    QList<std::pair<int, const CodecRow*>> rows;
    for (const CodecRow& row : codecRows) {
        if (row.kind != kind)
            continue;
        const QString key = prefix + QLatin1String(row.switchKey);
        const int order = orderOf(key, audioOrder, videoOrder);
        // A row needs its switch on, an order of at least 1 and the packetization check. A
        // negative explicit priority therefore keeps a codec out, even when an order list names
        // it, since orderOf consults the lists only for 0.
        if (policyValue(key).toBool() && order >= 1 && packetizationAllows(row, packetization))
            rows.append({128 - order, &row});
    }
    // The sort must be stable, because equal priorities keep the table's order. Both H.264 rows
    // share one switch and so one priority, which puts payload type 116 ahead of 117 when both are
    // allowed.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return rows;
}

} // namespace

// Builds the specs from the table text alone: "H263-1998/115" gives the name "H263-1998" and
// payload type 115. No stack table is consulted here, unlike for audio.
QList<stack::CodecSpec> CodecPolicy::videoCodecs(const QString& prefix)
{
    const VideoQualityRow quality = qualityRow(policyValue(QStringLiteral("videoQuality")).toInt());
    QList<stack::CodecSpec> result;
    for (const auto& [priority, row] : enabledRows(prefix, Kind::Video)) {
        const QString id = QLatin1String(row->codec);
        stack::CodecSpec spec;
        spec.name = id.section(QLatin1Char('/'), 0, 0);
        spec.rtpClockRate = 90000;
        spec.sampleRate = 90000;
        spec.payloadType = id.section(QLatin1Char('/'), 1).toInt();
        // At quality level 1, payload type 117 gives
        // "profile-level-id=42000B;packetization-mode=1". The other codecs go out without an fmtp.
        if (spec.name == QLatin1String("H264"))
            spec.fmtp
                = QStringLiteral("profile-level-id=%1;packetization-mode=%2")
                      .arg(quality.profileLevelId, spec.payloadType == 117 ? QStringLiteral("1") : QStringLiteral("0"));
        LOGI("setting codec priority %s to %d", row->codec, priority);
        result.append(spec);
    }
    return result;
}

// Level 3 on a device that is not slow gives 360 by 480 at 15 frames per second and 256000 bit/s.
// The H.264 size serves all codecs, since the H.263 size is not used here.
stack::VideoParams CodecPolicy::videoParams(int videoQuality)
{
    const VideoQualityRow row = qualityRow(videoQuality);
    return {row.h264Size.width(), row.h264Size.height(), getFPSrate(), row.bitRate};
}

QList<stack::CodecSpec> CodecPolicy::audioCodecs(const QString& prefix)
{
    return audioCodecs(prefix, stack::defaultAudioCodecs());
}

QList<stack::CodecSpec> CodecPolicy::audioCodecs(const QString& prefix, const QList<stack::CodecSpec>& table)
{
    // The prefix loses its trailing dot so that the log shows the whole settings group instead of
    // one key.
    LOGI("codec policy %@: %@ order audio %@ video %@", prefix,
         policyValue(prefix.endsWith(QLatin1Char('.')) ? prefix.chopped(1) : prefix), orderList(prefix, "audio"),
         orderList(prefix, "video"));
    QList<stack::CodecSpec> result;
    for (const auto& [priority, row] : enabledRows(prefix, Kind::Audio)) {
        // A codec the stack lacks drops out without disturbing the order of the rest.
        if (const auto spec = stackCodec(*row, table)) {
            LOGI("setting codec priority %s to %d", row->codec, priority);
            result.append(*spec);
        }
    }
    return result;
}

// Reads the settings at the time of the call, so a changed setting takes effect only when this
// runs again. The codec table is fetched once and serves both the AMR setup and the audio
// selection, which keeps the two consistent.
void CodecPolicy::apply(stack::Endpoint& endpoint, const QString& prefix)
{
    const QList<stack::CodecSpec> table = endpoint.audioCodecTable();
    for (const stack::CodecSpec& codec : table)
        LOGV("audio codec available: %@ ", codec.id());
    applyDeviceClass();
    rebuildVideoTables(policyValue(QStringLiteral("videoQuality")).toInt());
    configureAmr(endpoint, table);
    const QList<stack::CodecSpec> codecs = audioCodecs(prefix, table);
    if (codecs.isEmpty())
        LOGW("codec policy %@ allows no codec the stack has: no call can be made or answered", prefix);
    // An empty list is handed over too, after the warning, so a policy that allows nothing is
    // still passed on.
    endpoint.setAudioCodecs(codecs);
    // Video: the codecs the policy allows that the stack has, with the quality level's picture.
    endpoint.setVideoCodecs(videoCodecs(prefix));
    endpoint.setVideoParams(videoParams(policyValue(QStringLiteral("videoQuality")).toInt()));
    endpoint.setAcceptVideo(policyValue(QStringLiteral("videoCall")).toBool());
}

// The whole model string must match: "iPhone3,1" is slow, while "iPhone3,2" is not.
bool CodecPolicy::isSlowMachine(const QString& machine)
{
    return std::any_of(std::begin(slowMachines), std::end(slowMachines),
                       [&](const char* model) { return machine == QLatin1String(model); });
}

bool CodecPolicy::isDeviceSlow() { return isSlowMachine(core::DeviceIdentity::machine()); }

int CodecPolicy::getFPSrate() { return isDeviceSlow() ? 10 : 15; }

VideoQualityRow CodecPolicy::qualityRow(int videoQuality)
{
    for (const VideoQualityRow& row : qualityRows)
        if (row.quality == videoQuality)
            return row;
    // Level 7, for example, gets the row for level -1 with 100000 bit/s.
    return qualityRows[0];
}

// The rows add up as the level rises. Level 1 returns three: 144 by 192 at 100000 and at 150000
// bit/s, then 288 by 288. The row marked -1 is included for each level, so the list is never
// empty.
QList<H264SizeRow> CodecPolicy::sizeRows(int videoQuality)
{
    QList<H264SizeRow> rows;
    for (const auto& [from, row] : sizeTable)
        if (from == -1 || videoQuality >= from)
            rows.append(row);
    return rows;
}

} // namespace sip
