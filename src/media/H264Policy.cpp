/*
 * Turns both sides' fmtp strings into picture sizes and bit rates, and fills the encoder setup
 * from them. preopen drives the work: it parses the peer's fmtp into remote, lets applyFmtp
 * rewrite params in place, and then copies params->encoded into the setup. The two directions pull
 * opposite ways: fitToSizeTable holds the encoded side down to a table row, while sizeDecoder
 * raises the decoded side to what our own level allows. No state is kept between calls; results go
 * out through the pointers passed in.
 */
#include "media/H264Policy.h"

#include "core/Log.h"
#include "sip/CodecPolicy.h"

#include <QStringList>

#include <cmath>
#include <numeric>

namespace media {

namespace {

// maxMbps counts macroblocks per second and maxFs macroblocks per picture. A macroblock is 16x16
// pixels, so 1280x720 takes 80 * 45 = 3600.
struct LevelLimits {
    int level;
    int maxMbps;
    int maxFs;
    int maxBr; // kbit/s, Baseline
};

// ITU-T H.264 Table A-1; level 9 is level 1b.
const LevelLimits kLevels[] = {
    {9, 1485, 99, 128},           {10, 1485, 99, 64},        {11, 3000, 396, 192},        {12, 6000, 396, 384},
    {13, 11880, 396, 768},        {20, 11880, 396, 2000},    {21, 19800, 792, 4000},      {22, 20250, 1620, 4000},
    {30, 40500, 1620, 10000},     {31, 108000, 3600, 14000}, {32, 216000, 5120, 20000},   {40, 245760, 8192, 20000},
    {41, 245760, 8192, 50000},    {42, 522240, 8704, 50000}, {50, 589824, 22080, 135000}, {51, 983040, 36864, 240000},
    {52, 2073600, 36864, 240000},
};

// Null for a number the table lacks, which parseH264Fmtp turns into a failure.
const LevelLimits* limitsOf(int level)
{
    for (const LevelLimits& l : kLevels)
        if (l.level == level)
            return &l;
    return nullptr;
}

int isqrt(int v) { return v > 0 ? int(std::sqrt(double(v))) : 0; }

} // namespace

// Parsing starts from the defaults, so an empty fmtp succeeds as profile 66, level 10 with that
// level's limits. A repeated name overwrites the earlier value. After a failure out may be partly
// filled and must not be used.
int parseH264Fmtp(const QString& fmtp, H264Fmtp* out)
{
    *out = H264Fmtp();
    for (const QString& part : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        // Everything after the first '=' is kept, because base64 parameter sets may themselves end
        // in '='.
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        bool ok = true;
        if (name == QLatin1String("profile-level-id")) {
            const uint v = value.toUInt(&ok, 16);
            if (!ok || value.size() != 6)
                return status::kInvalidArgument;
            // The six digits are three bytes: 42e01f gives profile 0x42 = 66, constraints 0xe0 and
            // level 0x1f = 31.
            out->profile = int((v >> 16) & 0xff);
            out->constraints = int((v >> 8) & 0xff);
            out->level = int(v & 0xff);
        } else if (name == QLatin1String("packetization-mode")) {
            out->packetizationMode = value.toInt(&ok);
        } else if (name == QLatin1String("max-mbps")) {
            out->maxMbps = value.toInt(&ok);
        } else if (name == QLatin1String("max-fs")) {
            out->maxFs = value.toInt(&ok);
        } else if (name == QLatin1String("max-cpb")) {
            out->maxCpb = value.toInt(&ok);
        } else if (name == QLatin1String("max-dpb")) {
            out->maxDpb = value.toInt(&ok);
        } else if (name == QLatin1String("max-br")) {
            out->maxBr = value.toInt(&ok);
        } else if (name == QLatin1String("sprop-parameter-sets")) {
            out->spropParameterSets = value.toLatin1();
        }
        // ok stays true for names not handled above, so those pass, except that a negative number
        // under any "max-" name is refused.
        if (!ok || (name.startsWith(QLatin1String("max-")) && value.toInt() < 0))
            return status::kInvalidArgument;
    }
    const LevelLimits* limits = limitsOf(out->level);
    if (!limits)
        return status::kInvalidArgument;
    // Stated limits only ever raise those of the level.
    out->maxMbps = std::max(out->maxMbps, limits->maxMbps);
    // A limit the fmtp left out is still 0 here and so takes the level's value. At level 30,
    // max-fs=3600 lifts 1620 to 3600.
    out->maxFs = std::max(out->maxFs, limits->maxFs);
    out->maxBr = std::max(out->maxBr, limits->maxBr);
    return status::kSuccess;
}

// Expects limits already completed by parseH264Fmtp. Example: level 31 at 15 fps in the shape
// 1280x720 reduces to 16:9; 108000 / 15 = 7200 is capped at 3600 macroblocks, 3600 / 9 / 16 = 25
// gives scale 5, and the result is 1280x720.
void H264Policy::highestResolution(const H264Fmtp& level, const VideoFormat& shape, int* width, int* height)
{
    int rw = 16, rh = 9;
    if (shape.width > 0 && shape.height > 0) {
        const int g = std::gcd(shape.width, shape.height);
        rw = shape.width / g;
        rh = shape.height / g;
    }
    // Both halves of the rate are tested together, so a half-set rate becomes 15/1 instead of
    // mixing a given value with a default.
    const int fpsNum = shape.fpsNum > 0 && shape.fpsDen > 0 ? shape.fpsNum : 15;
    const int fpsDen = shape.fpsNum > 0 && shape.fpsDen > 0 ? shape.fpsDen : 1;
    const int maxFs = std::min(int(qint64(level.maxMbps) * fpsDen / fpsNum), level.maxFs);
    // A shape that hardly reduces cannot fit even once: 1366x768 becomes 683:384, or 262272
    // macroblocks. Without the change to 16:9 its scale would be 0.
    if (maxFs < rw * rh) {
        rw = 16;
        rh = 9;
    }
    // Rounding down at each step keeps the picture within maxFs, and both sides come out as
    // multiples of 16.
    const int scale = isqrt(maxFs / rh / rw);
    *width = rw * scale * 16;
    *height = rh * scale * 16;
}

namespace {

// The peer's "profile-level-id", exactly so named with six hex digits; other forms are passed
// over and Baseline level 1 stays.
void remoteProfileLevel(const QString& fmtp, int* profile, int* level)
{
    for (const QString& part : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        if (name != QLatin1String("profile-level-id") || value.size() != 6)
            continue;
        bool ok = false;
        const uint v = value.toUInt(&ok, 16);
        if (!ok)
            continue;
        *profile = int((v >> 16) & 0xff);
        *level = int(v & 0xff);
        // The first usable entry wins here, whereas in parseH264Fmtp the last one does.
        return;
    }
}

// The last row of the size table the peer's profile and level allow (the first when none does)
// bounds what we send.
void fitToSizeTable(VideoFormat& vfd, int remoteProfile, int remoteLevel)
{
    const QList<sip::H264SizeRow> rows = sip::H264SizeTable::rows();
    if (rows.isEmpty())
        return;
    sip::H264SizeRow selected = rows.first();
    // There is no break, so the order of the rows decides: a later match replaces an earlier one
    // even if it is smaller.
    for (const sip::H264SizeRow& row : rows) {
        if (row.profile <= remoteProfile && row.level <= remoteLevel) {
            selected = row;
            LOGV("Got matching profile=%d level=%d %d %d", row.profile, row.level, row.width, row.height);
        }
    }
    // Sizes are compared by area and replaced as a pair, so a reduced picture takes the row's
    // shape. A zero size or bit rate counts as unset and is filled from the row.
    if (vfd.width == 0 || vfd.height == 0
        || qint64(selected.width) * selected.height < qint64(vfd.width) * vfd.height) {
        vfd.width = selected.width;
        vfd.height = selected.height;
    }
    if (vfd.avgBitrate == 0 || vfd.avgBitrate > selected.bitRate)
        vfd.avgBitrate = selected.bitRate;
    if (vfd.maxBitrate == 0 || vfd.maxBitrate > selected.bitRate)
        vfd.maxBitrate = selected.bitRate;
    LOGI("VFD selected %d %d %d %d", vfd.width, vfd.height, vfd.avgBitrate, vfd.maxBitrate);
}

} // namespace

int H264Policy::applyFmtp(H264CodecParams* params)
{
    if (params->encode) {
        int remoteProfile = 66, remoteLevel = 10;
        remoteProfileLevel(params->encoderFmtp, &remoteProfile, &remoteLevel);
        fitToSizeTable(params->encoded, remoteProfile, remoteLevel);
        LOGI("Got profile=%d level=%d", remoteProfile, remoteLevel);
    }
    // The encoded side has already been changed when this fails on our own fmtp.
    if (params->decode)
        return sizeDecoder(params);
    return status::kSuccess;
}

int H264Policy::sizeDecoder(H264CodecParams* params)
{
    H264Fmtp local;
    if (const int rc = parseH264Fmtp(params->decoderFmtp, &local))
        return rc;
    VideoFormat& vfd = params->decoded;
    if (vfd.fpsNum == 0 || vfd.fpsDen == 0) {
        vfd.fpsNum = 15;
        vfd.fpsDen = 1;
    }
    int w = 0, h = 0;
    highestResolution(local, vfd, &w, &h);
    // The size only grows: a result no larger in area, including 0x0, leaves the decoder's size as
    // it was.
    if (qint64(w) * h > qint64(vfd.width) * vfd.height) {
        vfd.width = w;
        vfd.height = h;
    }
    // The limit is in kbit/s and the format in bit/s: level 31 gives 14000 * 1000 = 14000000.
    const int maxBr = local.maxBr * 1000;
    if (vfd.avgBitrate < maxBr)
        vfd.avgBitrate = maxBr;
    if (vfd.maxBitrate < maxBr)
        vfd.maxBitrate = maxBr;
    return status::kSuccess;
}

int H264Policy::preopen(H264CodecParams* params, H264EncoderSetup* encoder, H264Fmtp* remote)
{
    if (const int rc = parseH264Fmtp(params->encoderFmtp, remote))
        return rc;
    if (remote->packetizationMode != 0 && remote->packetizationMode != 1)
        return status::kNotSupported;
    // Must run before the setup is filled, since it rewrites params->encoded. With ignoreFmtp set,
    // sizes and rates stay as the caller gave them, but the peer's fmtp must still have parsed.
    if (!params->ignoreFmtp)
        if (const int rc = applyFmtp(params))
            return rc;
    if (params->encode) {
        H264EncoderSetup& e = *encoder;
        e.width = params->encoded.width;
        e.height = params->encoded.height;
        e.bitrate = params->encoded.maxBitrate;
        // For 1000000 bit/s the tolerance is 100000, the range 900000 to 1100000, the buffer
        // 1100000 and its initial fill 550000.
        e.tolerance = int(float(e.bitrate) * kBitrateTolerance);
        LOGI("encoding %dx%d@%d bps", e.width, e.height, e.bitrate);
        e.minRate = e.bitrate - e.tolerance;
        e.maxRate = e.bitrate + e.tolerance;
        e.bufferSize = e.maxRate;
        e.initialOccupancy = e.bufferSize / 2;
        // The time base is the inverse of the frame rate: 15/1 frames per second becomes 1/15.
        e.timeBaseNum = params->encoded.fpsDen > 0 ? params->encoded.fpsDen : 1;
        e.timeBaseDen = params->encoded.fpsNum > 0 ? params->encoded.fpsNum : 15;
        e.rtpPayloadSize = params->mtu;
        e.profileIdc = remote->profile;
        // Only 77 selects main; another profile gets baseline, while profileIdc keeps the peer's
        // number.
        e.x264Profile = remote->profile == 77 ? QStringLiteral("main") : QStringLiteral("baseline");
        e.sliceMaxSize = params->mtu;
        e.threads = sip::H264SizeTable::ipadMode() ? 2 : 1;
        e.constrained = remote->constraints != 0;
        e.level = remote->level;
    }
    return status::kSuccess;
}

} // namespace media
