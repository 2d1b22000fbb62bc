/*
 * Carries out the SDP offer/answer exchange of a call: it parses the peer's text with belle-sip,
 * picks codecs, direction and keying, and writes our own description. createOffer stores what it
 * offered in m_offered, and processAnswer later judges the answer against that; createAnswer reads
 * an offer and replies in one step. Both outcomes land in m_current, which the next offer reads to
 * keep the keying and the DTLS role, so the calls must follow the order of the exchange. Audio is
 * settled first, and video then has to fit the audio's encryption.
 */
#include "stack/SdpNegotiator.h"

#include "core/Log.h"
#include "stack/ObjectPool.h"
#include "stack/VideoSdp.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <optional>

#include <belle-sip/belle-sdp.h>
#include <belle-sip/belle-sip.h>

namespace stack {

namespace {

// AMR's two payload forms are two formats (RFC 4867): both ends must use the one the peer named.
// Our coder reads and writes either, so ours follows the peer's "octet-align".
void followPayloadForm(CodecSpec* codec, const CodecSpec& peer)
{
    // The prefix test covers AMR-WB as well as AMR; other codecs keep their fmtp.
    if (!codec->name.startsWith(QLatin1String("AMR"), Qt::CaseInsensitive))
        return;
    // A missing octet-align reads as false, so "mode-set=7" and "octet-align=0" count as the same
    // form.
    const auto octetAligned = [](const QString& fmtp) {
        for (const QString& part : fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (part.section(QLatin1Char('='), 0, 0)
                    .trimmed()
                    .compare(QLatin1String("octet-align"), Qt::CaseInsensitive)
                == 0)
                return part.section(QLatin1Char('='), 1).trimmed() == QLatin1String("1");
        return false;
    };
    const bool wanted = octetAligned(peer.fmtp);
    if (octetAligned(codec->fmtp) == wanted)
        return;
    // The old parameter is taken out before a new one goes in front, so it cannot appear twice:
    // "octet-align=1;mode-set=7" for a peer without it becomes "mode-set=7".
    QStringList parts = codec->fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    parts.removeIf([](const QString& part) {
        return part.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("octet-align"), Qt::CaseInsensitive)
            == 0;
    });
    if (wanted)
        parts.prepend(QStringLiteral("octet-align=1"));
    codec->fmtp = parts.join(QLatin1Char(';'));
}

// The codecs both sides know, in our order or in the peer's: our description with the peer's
// payload type number.
QList<CodecSpec> agreedCodecs(const QList<CodecSpec>& ours, const QList<CodecSpec>& theirs, bool inOurOrder)
{
    QList<CodecSpec> agreed;
    // The outer list sets the order of the result. With PCMA, PCMU on our side and PCMU, PCMA on
    // the peer's, an answer of ours puts PCMA first, while reading the peer's answer puts PCMU
    // first.
    const QList<CodecSpec>& outer = inOurOrder ? ours : theirs;
    const QList<CodecSpec>& inner = inOurOrder ? theirs : ours;
    for (const CodecSpec& first : outer) {
        for (const CodecSpec& second : inner) {
            const CodecSpec& mine = inOurOrder ? first : second;
            const CodecSpec& peer = inOurOrder ? second : first;
            if (!mine.sameCodec(peer))
                continue;
            CodecSpec codec = mine;
            codec.payloadType = peer.payloadType;
            followPayloadForm(&codec, peer);
            agreed.append(codec);
            // One match per outer entry is enough; going on would list the codec again if the
            // inner side names it twice.
            break;
        }
    }
    return agreed;
}

// Static payload types a peer may leave without an rtpmap.
bool staticCodec(int pt, CodecSpec* out)
{
    // Numbers from 96 up are dynamic and mean nothing without an rtpmap, so a default codec that
    // has such a number is not matched.
    for (const CodecSpec& c : defaultAudioCodecs()) {
        if (c.payloadType == pt && pt < 96) {
            *out = c;
            return true;
        }
    }
    return false;
}

// An absent attribute gives a null string, on which toInt yields 0, so callers need no test of
// their own.
QString attributeValue(belle_sdp_media_description_t* md, const char* name)
{
    const char* v = belle_sdp_media_description_get_attribute_value(md, name);
    return v ? QString::fromUtf8(v) : QString();
}

// Where the peer's audio line has us send.
void takeRemote(const RemoteAudio& remote, int localPort, MediaNegotiation* result)
{
    result->localPort = localPort;
    result->remoteAddress = remote.address;
    result->remotePort = remote.port;
    result->remoteRtcpPort = remote.rtcpPort;
    result->remoteDirection = remote.direction;
    result->remoteIce = remote.ice;
}

// The agreed direction and who holds whom; c=0.0.0.0 counts as the peer's hold.
void takeDirections(const RemoteAudio& remote, MediaDirection ours, MediaNegotiation* result)
{
    MediaDirection remoteDir = remote.direction;
    if (remote.address == QLatin1String("0.0.0.0"))
        remoteDir = intersect(remoteDir, MediaDirection::SendOnly);
    result->remoteHold = !receives(remoteDir);
    // The peer states its direction from its own end, so it is reversed before it meets ours: its
    // sendonly lets us receive but not send.
    result->direction = intersect(ours, reversed(remoteDir));
    // This looks at our own wish alone, so both holds can be true at once.
    result->localHold = !receives(ours);
}

// Gives the caller a fresh result that holds just the refusal, so that no half-chosen codecs or
// keys go along with it. The code is a SIP status, such as 488 for media we cannot accept.
MediaNegotiation failure(int code, const QString& why)
{
    MediaNegotiation r;
    r.ok = false;
    r.statusCode = code;
    r.error = why;
    return r;
}

// The peer's telephone-event at the codec's clock rate (RFC 4733), else its 8000 Hz one.
const CodecSpec* eventFor(const RemoteAudio& remote, const CodecSpec& codec)
{
    // The 8000 Hz entry is only remembered while the search goes on, so for a 48000 Hz codec an
    // event at 48000 wins even when it is listed after the one at 8000. Null when neither exists.
    const CodecSpec* fallback = nullptr;
    for (const CodecSpec& e : remote.telephoneEvents) {
        if (e.rtpClockRate == codec.rtpClockRate)
            return &e;
        if (e.rtpClockRate == 8000 && !fallback)
            fallback = &e;
    }
    return fallback;
}

// Must run after the codecs are agreed, as the event is matched to result->codec(). Without a
// match the event fields stay as they were.
void takeEvent(const RemoteAudio& remote, MediaNegotiation* result)
{
    if (const CodecSpec* e = eventFor(remote, result->codec())) {
        result->telephoneEventPayloadType = e->payloadType;
        result->telephoneEventClockRate = e->rtpClockRate;
    }
}

// The policy alone is not enough: without a fingerprint the peer would have nothing to check our
// certificate against.
bool offersDtls(const LocalMedia& local)
{
    return local.dtls != SrtpPolicy::Disabled && !local.dtlsFingerprint.isEmpty();
}

// The pointer returned points into keys, so it is good only while that list lives unchanged.
const CryptoAttribute* keyForSuite(const QList<CryptoAttribute>& keys, const QString& suite)
{
    for (const CryptoAttribute& k : keys)
        if (k.suite == suite)
            return &k;
    return nullptr;
}

// Every m= line of the text, read from the text itself so that a format token of any transport
// comes back as the peer wrote it.
QList<SdpMediaLine> mediaLines(const QByteArray& sdp)
{
    QList<SdpMediaLine> lines;
    for (const QByteArray& raw : sdp.split('\n')) {
        // Splitting at LF leaves the CR at the end of the line, which trimmed takes off.
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("m="))
            continue;
        const QList<QByteArray> parts = line.mid(2).simplified().split(' ');
        SdpMediaLine m;
        m.type = QString::fromUtf8(parts.value(0));
        // The port may carry a count, as in "49170/2", of which the part before the slash is read.
        // value() returns an empty default on a short line, so a missing port becomes 0.
        m.port = parts.value(1).split('/').value(0).toInt();
        m.protocol = QString::fromUtf8(parts.value(2));
        // The first format is enough, since a refused line has to name just one of those offered.
        m.format = QString::fromUtf8(parts.value(3));
        lines.append(m);
    }
    return lines;
}

// One key for each of our first two suites.
QList<CryptoAttribute> freshKeys()
{
    QList<CryptoAttribute> keys;
    int tag = 1;
    // mid returns fewer entries when the list is shorter. Tags run from 1, and the answer points
    // back at the chosen key by its tag.
    for (const QString& suite : supportedCryptoSuites().mid(0, 2))
        keys.append({tag++, suite, generateCryptoKeyParams(suite)});
    return keys;
}

} // namespace

// Keeps the peer's order, which matters because the first usable key is the one taken for an
// answer. A bad entry is skipped on its own, so the remaining keys stay usable.
QList<CryptoAttribute> readCryptoAttributes(belle_sdp_media_description_t* md)
{
    QList<CryptoAttribute> crypto;
    for (const belle_sip_list_t* a = belle_sdp_media_description_get_attributes(md); a; a = a->next) {
        auto* attr = static_cast<belle_sdp_attribute_t*>(a->data);
        if (qstrcmp(belle_sdp_attribute_get_name(attr), "crypto") != 0)
            continue;
        // Tag, suite and key parameters, split at spaces; session parameters after the third part
        // are not read.
        const QStringList parts
            = QString::fromUtf8(belle_sdp_attribute_get_value(attr)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool okTag = false;
        CryptoAttribute attribute;
        if (parts.size() >= 3)
            attribute.tag = parts[0].toInt(&okTag);
        // okTag stays false when there are fewer than three parts, so parts[2] is not reached on a
        // short value.
        if (!okTag || !parts[2].startsWith(QLatin1String("inline:"))) {
            // The value may hold key material: only say that it was dropped.
            LOGW("Ignoring a malformed crypto attribute");
            continue;
        }
        attribute.suite = parts[1];
        attribute.keyParams = parts[2];
        // The length is checked for supported suites only. An unknown suite stays in the list and
        // is passed over later, when a key is chosen by suite.
        if (isSupportedCryptoSuite(attribute.suite)
            && QByteArray::fromBase64(attribute.inlineKey().toLatin1()).size() != cryptoKeyLength(attribute.suite)) {
            LOGW("Ignoring crypto attribute %d: wrong key length for %@", attribute.tag, attribute.suite);
            continue;
        }
        crypto.append(attribute);
    }
    return crypto;
}

// The ICE attributes of the line, with the session's credentials where the line has none.
IceDescription readIceAttributes(belle_sdp_session_description_t* sd, belle_sdp_media_description_t* md)
{
    IceDescription session;
    IceDescription line;
    // Both levels go through the same reader but into separate descriptions, so a session value
    // cannot overwrite one of the line.
    const auto take = [](const belle_sip_list_t* list, IceDescription* ice) {
        for (const belle_sip_list_t* a = list; a; a = a->next) {
            auto* attr = static_cast<belle_sdp_attribute_t*>(a->data);
            const char* value = belle_sdp_attribute_get_value(attr);
            (void)takeIceAttribute(QString::fromUtf8(belle_sdp_attribute_get_name(attr)),
                                   value ? QString::fromUtf8(value) : QString(), ice);
        }
    };
    take(belle_sdp_session_description_get_attributes(sd), &session);
    take(belle_sdp_media_description_get_attributes(md), &line);
    if (line.ufrag.isEmpty())
        line.ufrag = session.ufrag;
    if (line.pwd.isEmpty())
        line.pwd = session.pwd;
    // A mismatch noted at either level counts for the line. Of the session's values only this mark
    // and the credentials are carried over.
    line.mismatch = line.mismatch || session.mismatch;
    return line;
}

// The order of the tests sets the priority: when both sides hold, LocalHold is reported. A failed,
// declined or codec-less result has no media to speak of.
MediaStatus MediaNegotiation::mediaStatus() const
{
    if (!ok || declined || codecs.isEmpty())
        return MediaStatus::None;
    if (localHold)
        return MediaStatus::LocalHold;
    if (remoteHold)
        return MediaStatus::RemoteHold;
    return MediaStatus::Active;
}

// The id lies between 1 and 2^30, so it is never zero. The version starts at the same number and
// is raised by wrapInSession.
SdpNegotiator::SdpNegotiator()
    : m_sessionId(QRandomGenerator::global()->bounded(1u << 30) + 1)
    , m_version(m_sessionId)
{
}

// Gives back the reference that parseSessionDescription took; sd is null after a failed parse,
// hence the test.
ParsedSdp::~ParsedSdp()
{
    if (sd)
        belle_sip_object_unref(sd);
}

// Besides the tree it collects the session's address and direction, which stand in where a media
// line has none. error must not be null, as the failure paths write to it directly.
bool parseSessionDescription(const QByteArray& sdp, ParsedSdp* parsed, QString* error)
{
    if (sdp.trimmed().isEmpty()) {
        *error = QStringLiteral("empty SDP");
        return false;
    }
    {
        // One lock for the whole process: parses started by different negotiators on different
        // threads run one after another.
        static std::mutex parser;
        std::lock_guard guard(parser);
        parsed->sd = belle_sdp_session_description_parse(sdp.constData());
    }
    if (!parsed->sd) {
        *error = QStringLiteral("SDP does not parse");
        return false;
    }
    // This reference pairs with the unref in the destructor, so the tree and the pointers read
    // from it live as long as parsed.
    belle_sip_object_ref(parsed->sd);
    if (belle_sdp_connection_t* c = belle_sdp_session_description_get_connection(parsed->sd))
        parsed->sessionAddress = QString::fromUtf8(belle_sdp_connection_get_address(c));
    // If several of these attributes are present, the last name in this list wins; if none is,
    // sessionDirection keeps its default.
    for (const char* name : {"sendrecv", "sendonly", "recvonly", "inactive"})
        if (belle_sdp_session_description_get_attribute(parsed->sd, name))
            parsed->sessionDirection = directionFromName(QString::fromLatin1(name));
    return true;
}

namespace {

int rtcpPortOf(belle_sdp_media_description_t* md, int rtpPort)
{
    const QString rtcp = attributeValue(md, "rtcp");
    bool okPort = false;
    // An address may follow the port in this attribute, so only the first word is read.
    const int p = rtcp.section(QLatin1Char(' '), 0, 0).toInt(&okPort);
    if (!rtcp.isEmpty() && okPort && p > 0 && p < 65536)
        return p;
    // Without a usable attribute RTCP is taken to sit one port above RTP: 4000 gives 4001. A line
    // with port 0 gives 0.
    return rtpPort > 0 ? rtpPort + 1 : 0;
}

// One format of the line as the peer names it; false for a static type we do not know and
// the peer did not map.
bool codecOf(belle_sdp_mime_parameter_t* mime, CodecSpec* codec)
{
    const int pt = belle_sdp_mime_parameter_get_media_format(mime);
    const char* type = belle_sdp_mime_parameter_get_type(mime);
    // A name given by the parsed line wins; our static table is asked only when there is none.
    if (type && *type) {
        codec->name = QString::fromUtf8(type);
        codec->rtpClockRate = belle_sdp_mime_parameter_get_rate(mime);
        // The count can be absent, which SDP takes as mono, so nothing below 1 is stored.
        codec->channels = qMax(1, belle_sdp_mime_parameter_get_channel_count(mime));
    } else if (!staticCodec(pt, codec)) {
        return false;
    }
    codec->payloadType = pt;
    if (const char* fmtp = belle_sdp_mime_parameter_get_parameters(mime))
        codec->fmtp = QString::fromUtf8(fmtp);
    return true;
}

void readAudioCodecs(belle_sdp_media_description_t* md, RemoteAudio* audio)
{
    belle_sip_list_t* mimes = belle_sdp_media_description_build_mime_parameters(md);
    for (belle_sip_list_t* m = mimes; m; m = m->next) {
        CodecSpec codec;
        if (!codecOf(static_cast<belle_sdp_mime_parameter_t*>(m->data), &codec))
            continue;
        if (codec.name.compare(QLatin1String("telephone-event"), Qt::CaseInsensitive) == 0) {
            // The single field keeps the first 8000 Hz event, while the list below keeps the
            // events of other clock rates too, for eventFor.
            if (audio->telephoneEventPayloadType < 0 && codec.rtpClockRate == 8000)
                audio->telephoneEventPayloadType = codec.payloadType;
            audio->telephoneEvents.append(codec);
            // Events are kept out of the codec list, so that one cannot be agreed on as the codec
            // of the call.
            continue;
        }
        CodecSpec known;
        // SDP names the RTP clock, which can differ from the real sampling rate: G.722 is
        // announced at 8000 Hz but sampled at 16000. The sampling rate therefore comes from our
        // own table.
        if (findDefaultCodec(codec.name, &known) && known.sameCodec(codec))
            codec.sampleRate = known.sampleRate;
        audio->codecs.append(codec);
    }
    // The list was built for this call, so both its nodes and the objects in them are released
    // here.
    belle_sip_list_free_with_data(mimes, belle_sip_object_unref);
}

void readAudioLine(const ParsedSdp& holder, belle_sdp_media_description_t* md, belle_sdp_media_t* media, int index,
                   RemoteAudio* audio)
{
    audio->found = true;
    audio->index = index;
    audio->port = belle_sdp_media_get_media_port(media);
    audio->protocol = QString::fromUtf8(belle_sdp_media_get_protocol(media));
    audio->address = holder.sessionAddress;
    // The line's own connection replaces the session's. If there is neither, the address stays
    // empty, which callers refuse unless the port is 0.
    if (belle_sdp_connection_t* c = belle_sdp_media_description_get_connection(md))
        audio->address = QString::fromUtf8(belle_sdp_connection_get_address(c));
    audio->rtcpPort = rtcpPortOf(md, audio->port);
    audio->direction = directionOf(md, holder.sessionDirection);
    // A missing ptime gives 0, which later means that our own value is used.
    audio->ptime = attributeValue(md, "ptime").toInt();
    audio->dtls = dtlsRemoteOf(holder.sd, md);
    readAudioCodecs(md, audio);
    audio->crypto = readCryptoAttributes(md);
    audio->ice = readIceAttributes(holder.sd, md);
}

} // namespace

// True with found still false means that the text was readable but has no audio line, so callers
// have to test both.
bool SdpNegotiator::parseAudio(const QByteArray& sdp, RemoteAudio* audio, QString* error)
{
    *audio = RemoteAudio();
    ParsedSdp holder;
    if (!parseSessionDescription(sdp, &holder, error))
        return false;
    audio->lines = mediaLines(sdp);
    int index = -1;
    for (const belle_sip_list_t* it = belle_sdp_session_description_get_media_descriptions(holder.sd); it;
         it = it->next) {
        // Counted before anything is skipped, so index is the place among all m= lines, not among
        // the audio ones; the answer is laid out by it.
        ++index;
        auto* md = static_cast<belle_sdp_media_description_t*>(it->data);
        belle_sdp_media_t* media = belle_sdp_media_description_get_media(md);
        if (!media || qstrcmp(belle_sdp_media_get_media_type(media), "audio") != 0)
            continue;
        // The raw lines and the parsed media must run in step. With an index past the list,
        // inOfferOrder would never reach the audio line and would leave it out of the answer.
        if (index >= audio->lines.size()) {
            *error = QStringLiteral("m= lines do not match the parsed media");
            return false;
        }
        readAudioLine(holder, md, media, index, audio);
        return true; // the first audio line is the call's
    }
    return true;
}

// Looks for keys in a fixed order: the caller's, those of the previous offer, then fresh ones. It
// has to run before createOffer replaces m_offered.
void SdpNegotiator::ensureKeys(LocalMedia* local)
{
    if (local->srtp == SrtpPolicy::Disabled || !local->crypto.isEmpty())
        return;
    // Keys stay the same across re-offers of one call unless the caller supplies new ones.
    if (!m_offered.crypto.isEmpty() && m_offered.srtp != SrtpPolicy::Disabled) {
        local->crypto = m_offered.crypto;
        return;
    }
    local->crypto = freshKeys();
}

// Changes local in place, so that the offer stored afterwards shows what was really sent. Like
// ensureKeys it reads the previous offer and must run before that is replaced.
void SdpNegotiator::prepareVideoOffer(LocalMedia* local) const
{
    LocalVideo& video = local->video;
    if (!video.enabled)
        return;
    // The video line has keys of its own, chosen in the same order as the audio's.
    if (local->srtp == SrtpPolicy::Disabled)
        video.crypto.clear();
    else if (video.crypto.isEmpty())
        video.crypto = !m_offered.video.crypto.isEmpty() && m_offered.srtp != SrtpPolicy::Disabled
            ? m_offered.video.crypto
            : freshKeys();
    // When createOffer took DTLS out of the audio, the video must not name a fingerprint either.
    if (!offersDtls(*local))
        video.dtlsFingerprint.clear();
    // The first offer leaves the role open with actpass; once the video runs over DTLS, the role
    // agreed then is repeated.
    video.dtlsSetup = !m_current.video.dtls.on ? DtlsSetup::ActPass
        : m_current.video.dtls.client          ? DtlsSetup::Active
                                               : DtlsSetup::Passive;
}

namespace {

QByteArray audioProfile(const LocalMedia& local, bool secure, const QByteArray& dtlsLines)
{
    // Only a Mandatory policy selects a secure profile. An Optional one stays on RTP/AVP and
    // carries its keys or fingerprint as attributes, so a peer without encryption can still take
    // the line.
    if (!dtlsLines.isEmpty() && local.dtls == SrtpPolicy::Mandatory)
        return "UDP/TLS/RTP/SAVP";
    if (secure && local.srtp == SrtpPolicy::Mandatory)
        return "RTP/SAVP";
    return "RTP/AVP";
}

// The m= line's formats, each with its leading space; a line needs one even with none agreed.
QByteArray payloadFormats(const QList<CodecSpec>& codecs, const QList<CodecSpec>& events)
{
    // Codecs 8 and 0 with an event 101 give " 8 0 101"; the order matters, as SDP lists the
    // preferred format first.
    QByteArray formats;
    for (const CodecSpec& c : codecs)
        formats += ' ' + QByteArray::number(c.payloadType);
    for (const CodecSpec& e : events)
        formats += ' ' + QByteArray::number(e.payloadType);
    return formats.isEmpty() ? QByteArray(" 0") : formats;
}

QByteArray codecLines(const CodecSpec& c)
{
    // The channel count is written only above 1, as in "opus/48000/2", because a missing count
    // means mono.
    QByteArray lines = "a=rtpmap:" + QByteArray::number(c.payloadType) + ' ' + c.name.toUtf8() + '/'
        + QByteArray::number(c.rtpClockRate) + (c.channels > 1 ? '/' + QByteArray::number(c.channels) : QByteArray())
        + "\r\n";
    if (!c.fmtp.isEmpty())
        lines += "a=fmtp:" + QByteArray::number(c.payloadType) + ' ' + c.fmtp.toUtf8() + "\r\n";
    return lines;
}

// The attributes of a live audio line.
QByteArray audioAttributes(const LocalMedia& local, const QList<CodecSpec>& codecs, const QList<CodecSpec>& events,
                           const QList<CryptoAttribute>& crypto, const QByteArray& dtlsLines)
{
    QByteArray media;
    for (const CodecSpec& c : codecs)
        media += codecLines(c);
    for (const CodecSpec& e : events) {
        media += "a=rtpmap:" + QByteArray::number(e.payloadType) + " telephone-event/"
            + QByteArray::number(e.rtpClockRate) + "\r\n";
        media += "a=fmtp:" + QByteArray::number(e.payloadType) + ' ' + telephoneEventCodec().fmtp.toUtf8() + "\r\n";
    }
    // A peer assumes RTCP on the port above RTP, so the line is needed only for another port: 4000
    // with 4001 writes nothing, 4000 with 4005 writes it.
    if (local.rtcpPort > 0 && local.rtcpPort != local.port + 1)
        media += "a=rtcp:" + QByteArray::number(local.rtcpPort) + "\r\n";
    if (local.ptime > 0)
        media += "a=ptime:" + QByteArray::number(local.ptime) + "\r\n";
    for (const CryptoAttribute& k : crypto)
        media += "a=crypto:" + QByteArray::number(k.tag) + ' ' + k.suite.toUtf8() + ' ' + k.keyParams.toUtf8() + "\r\n";
    media += iceSdpLines(local.ice);
    media += dtlsLines;
    // The direction is written on the line itself, as wrapInSession puts none at session level.
    media += "a=" + directionName(local.direction).toUtf8() + "\r\n";
    return media;
}

} // namespace

QByteArray SdpNegotiator::render(const LocalMedia& local, const QList<CodecSpec>& codecs,
                                 const QList<CodecSpec>& events, const QList<CryptoAttribute>& crypto, bool declined,
                                 const RemoteAudio* offer)
{
    // Built before the profile, which depends on whether there are DTLS lines at all.
    const QByteArray dtlsLines = local.dtls == SrtpPolicy::Disabled
        ? QByteArray()
        : dtlsAttributeLines(local.dtlsSetup, local.dtlsFingerprint);
    const QByteArray profile = audioProfile(local, !crypto.isEmpty(), dtlsLines);
    const QByteArray formats = payloadFormats(codecs, events);
    // Port 0 is how SDP declines a line; the formats stay, and the attributes are left out below.
    QByteArray media = "m=audio " + QByteArray::number(declined ? 0 : local.port) + ' ' + profile + formats + "\r\n";
    if (!declined)
        media += audioAttributes(local, codecs, events, crypto, dtlsLines);
    // mid(1) drops the leading space, so that " 8 0 101" yields "8" as the first format and not an
    // empty string.
    const SdpMediaLine audioLine{QStringLiteral("audio"), declined ? 0 : local.port, QString::fromLatin1(profile),
                                 QString::fromLatin1(formats.mid(1).split(' ').value(0))};
    // The line list starts over with the audio alone; offeredVideo appends to it, and inOfferOrder
    // rebuilds it for an answer.
    m_lines = {audioLine};
    m_audioLine = 0;
    if (!offer && (local.video.enabled || m_videoLine >= 0))
        media += offeredVideo(local, profile);
    if (offer && offer->index >= 0)
        media = inOfferOrder(media, audioLine, *offer, local);
    return wrapInSession(local, media);
}

QByteArray SdpNegotiator::offeredVideo(const LocalMedia& local, const QByteArray& profile)
{
    // Once the session had a video line, every offer keeps it, refused when video is off.
    m_lines.append({QStringLiteral("video"), local.video.enabled ? local.video.port : 0, QString::fromLatin1(profile),
                    local.video.codecs.isEmpty() ? QStringLiteral("121")
                                                 : QString::number(local.video.codecs.first().payloadType)});
    // render has put just the audio line in the list at this point, so the video lands at index 1.
    m_videoLine = 1;
    return local.video.enabled ? videoBlock(local.video, local.video.codecs, profile)
                               : refusedVideoBlock(profile, QString());
}

QByteArray SdpNegotiator::inOfferOrder(const QByteArray& audioBlock, const SdpMediaLine& audioLine,
                                       const RemoteAudio& offer, const LocalMedia& local)
{
    // RFC 3264: a refused line keeps its type with port 0 and one of the offered formats.
    QByteArray media;
    // An answer needs one line for each offered one, in the same order: audio, video and
    // application offered give three lines back, even if only the audio is taken.
    m_lines.clear();
    m_audioLine = offer.index;
    for (int i = 0; i < offer.lines.size(); ++i) {
        if (i == offer.index) {
            media += audioBlock;
            m_lines.append(audioLine);
            continue;
        }
        // answerVideo leaves -1 when it could not read a video line. Its place is still noted
        // here, so that later offers keep the line.
        if (offer.lines[i].type == QLatin1String("video") && m_videoLine < 0)
            m_videoLine = i;
        // The block is filled only when answerVideo accepted the picture; when it is empty, the
        // line falls through to the refusal below.
        if (i == m_videoLine && !m_videoAnswer.isEmpty()) {
            media += m_videoAnswer;
            // The peer's type, protocol and format are kept for the record, and only the port
            // becomes ours.
            SdpMediaLine live = offer.lines[i];
            live.port = local.video.port;
            m_lines.append(live);
            continue;
        }
        SdpMediaLine refused = offer.lines[i];
        refused.port = 0;
        if (refused.format.isEmpty())
            refused.format = QStringLiteral("0");
        media += "m=" + refused.type.toUtf8() + " 0 " + refused.protocol.toUtf8() + ' ' + refused.format.toUtf8()
            + "\r\n";
        m_lines.append(refused);
    }
    return media;
}

QByteArray SdpNegotiator::wrapInSession(const LocalMedia& local, const QByteArray& media)
{
    const QByteArray address = local.address.toUtf8();
    // A colon occurs in IPv6 addresses and not in IPv4 ones, which is enough to choose the address
    // type.
    const QByteArray ipVersion = local.address.contains(QLatin1Char(':')) ? "IP6" : "IP4";
    // The o= line stays outside the body, as its version would otherwise make the comparison below
    // depend on itself.
    const QByteArray body = "s=-\r\nc=IN " + ipVersion + ' ' + address + "\r\nt=0 0\r\n" + media;
    // The origin's version moves only when what the body says changed.
    if (body != m_lastBody) {
        // The first description goes out with the starting version. Rendering the same body again
        // repeats the version, which tells the peer that nothing changed.
        if (!m_lastBody.isEmpty())
            ++m_version;
        m_lastBody = body;
    }
    return "v=0\r\no=- " + QByteArray::number(m_sessionId) + ' ' + QByteArray::number(m_version) + " IN " + ipVersion
        + ' ' + address + "\r\n" + body;
}

// Needs the audio's keying already set in result, and leaves its text in m_videoAnswer for
// inOfferOrder to place. An early return leaves that empty, which refuses the video line and does
// not touch the audio.
void SdpNegotiator::answerVideo(const QByteArray& remoteOffer, const LocalMedia& local, MediaNegotiation* result)
{
    m_videoAnswer.clear();
    RemoteVideo video;
    QString error;
    if (!parseVideo(remoteOffer, &video, &error) || !video.found) {
        // Without this, the position from an earlier exchange would be applied to the lines of
        // this offer.
        m_videoLine = -1;
        return;
    }
    // Kept even if the negotiation fails below, since a refused line still holds its place in the
    // session.
    m_videoLine = video.index;
    result->video = negotiateVideo(local.video, video, true);
    if (!result->video.ok)
        return;
    // The picture is protected as the voice is: never in the clear beside encrypted audio.
    LocalVideo answer = local.video;
    answer.direction = result->video.direction;
    // Keys and fingerprint are removed first, and just the branch that matches the audio's keying
    // puts its own back, so the answer cannot carry both kinds.
    answer.crypto.clear();
    answer.dtlsFingerprint.clear();
    const auto refuse = [&](const char* why) {
        LOGW("Video is refused: %@", QString::fromLatin1(why));
        result->video.ok = false;
    };
    if (result->srtp) {
        const CryptoAttribute* chosen = nullptr;
        for (const CryptoAttribute& k : video.crypto)
            if (isSupportedCryptoSuite(k.suite) && !k.inlineKey().isEmpty()) {
                chosen = &k;
                break;
            }
        if (!chosen)
            return refuse("the video line has no key beside encrypted audio");
        // A re-answer keeps our key, so the stream goes on as it is.
        const CryptoAttribute* own = keyForSuite(local.video.crypto, chosen->suite);
        // The caller's key for this suite comes first, then the one already in use if the suite is
        // unchanged, and a new one last.
        const bool keep = m_current.video.srtp && m_current.video.sendKey.suite == chosen->suite;
        const CryptoAttribute mine{chosen->tag, chosen->suite,
                                   own        ? own->keyParams
                                       : keep ? m_current.video.sendKey.keyParams
                                              : generateCryptoKeyParams(chosen->suite)};
        // The answer repeats the tag of the chosen key, by which the offerer sees which of its
        // keys was taken.
        answer.crypto = {mine};
        result->video.srtp = true;
        result->video.sendKey = mine;
        result->video.recvKey = *chosen;
    } else if (result->dtls.on) {
        // Both fingerprints are needed, the peer's and ours, since each side checks the other's
        // certificate.
        if (!video.dtls.present())
            return refuse("the video line has no fingerprint beside DTLS-SRTP audio");
        if (local.video.dtlsFingerprint.isEmpty())
            return refuse("no DTLS transport for the video beside DTLS-SRTP audio");
        answer.dtlsSetup = answerDtlsSetup(video.dtls.setup);
        answer.dtlsFingerprint = local.video.dtlsFingerprint;
        result->video.dtls = {true, dtlsClientFor(answer.dtlsSetup), video.dtls.fingerprint};
    } else if (video.protocol.contains(QLatin1String("SAVP"))) {
        // The text SAVP is found in RTP/SAVP, RTP/SAVPF and UDP/TLS/RTP/SAVP alike, so this covers
        // SDES and DTLS profiles.
        return refuse("the video line asks for encryption the audio does not have");
    }
    // The protocol of the offer is repeated, as an answer has to stay on the offered profile.
    m_videoAnswer = videoBlock(answer, result->video.codecs, video.protocol.toUtf8());
}

QByteArray SdpNegotiator::createOffer(const LocalMedia& localIn)
{
    LocalMedia local = localIn;
    // DTLS-SRTP goes on its own profile, UDP/TLS/RTP/SAVP, which other stacks take and SDES keys
    // have no place in: the first offer of a session with a DTLS transport offers it alone. Later
    // offers keep the keying the session agreed on, which a peer of SDES or plain RTP would
    // otherwise refuse in mid-call.
    const bool dtls = !m_dtlsDropped && offersDtls(local) && (m_current.dtls.on || !m_current.ok);
    // A session that settled on SDES or plain RTP gives false here even with a fingerprint at
    // hand, because m_current.ok is set while its dtls is off.
    m_dtlsProfileOffered = dtls;
    if (dtls) {
        // With SDES off in the stored copy too, processAnswer skips its search for a matching key.
        local.srtp = SrtpPolicy::Disabled;
        local.crypto.clear();
    } else if (offersDtls(local)) {
        // DTLS is taken out completely, so that neither the audio nor prepareVideoOffer names a
        // fingerprint the offer does not stand by.
        local.dtls = SrtpPolicy::Disabled;
        local.dtlsFingerprint.clear();
    }
    ensureKeys(&local);
    // A re-offer keeps the role agreed; the association goes on as it is.
    local.dtlsSetup = !m_current.dtls.on ? DtlsSetup::ActPass
        : m_current.dtls.client          ? DtlsSetup::Active
                                         : DtlsSetup::Passive;
    prepareVideoOffer(&local);
    // Stored after the keys and roles are filled in, because processAnswer compares tags, suites
    // and roles with this copy.
    m_offered = local;
    // Rendered with the secure profile; the policy offered stays, for a fallback to plain RTP.
    LocalMedia rendered = local;
    // audioProfile picks the DTLS profile only for Mandatory, so an Optional policy is raised in
    // this copy.
    if (dtls)
        rendered.dtls = SrtpPolicy::Mandatory;
    // 8000 Hz first, then one for each other clock rate of the offered codecs.
    QList<CodecSpec> events;
    if (local.telephoneEvent) {
        events.append(telephoneEventCodec(8000));
        for (const CodecSpec& c : local.codecs) {
            const CodecSpec e = telephoneEventCodec(c.rtpClockRate);
            // Codecs at 8000, 48000 and 8000 Hz give two event formats, at 8000 and 48000.
            if (!events.contains(e))
                events.append(e);
        }
    }
    m_localSdp = render(rendered, local.codecs, events,
                        local.srtp == SrtpPolicy::Disabled ? QList<CryptoAttribute>() : local.crypto, false);
    return m_localSdp;
}

namespace {

// Why an offer cannot be answered at all, when it cannot.
std::optional<MediaNegotiation> unusableOffer(bool parsed, const QString& error, const RemoteAudio& remote)
{
    // 400 stands for a description that is broken, 488 for a readable one with nothing we can
    // accept.
    if (!parsed) {
        LOGE("Cannot answer the offer: %@", error);
        return failure(400, error);
    }
    if (!remote.found) {
        LOGW("The offer has no audio line");
        return failure(488, QStringLiteral("no audio line"));
    }
    // A line with port 0 needs no address, as nothing is sent to it; it passes here and is
    // declined later.
    if (remote.port > 0 && remote.address.isEmpty()) {
        LOGW("The offer has no connection address");
        return failure(400, QStringLiteral("no connection address"));
    }
    return std::nullopt;
}

// The offer's first usable SDES key, answered with ours of its suite; the refusal when the
// account or the offer's profile needs one and none fits.
std::optional<MediaNegotiation> takeOfferedSdes(const RemoteAudio& remote, const LocalMedia& local,
                                                bool remoteSecureProfile, MediaNegotiation* result,
                                                QList<CryptoAttribute>* answerCrypto)
{
    const auto usable = std::find_if(remote.crypto.cbegin(), remote.crypto.cend(), [](const CryptoAttribute& k) {
        return isSupportedCryptoSuite(k.suite) && !k.inlineKey().isEmpty();
    });
    if (usable == remote.crypto.cend()) {
        // A secure profile cannot be answered in the clear, and a Mandatory account does not allow
        // it. An RTP/AVP offer to an Optional account goes on without SDES.
        if (local.srtp == SrtpPolicy::Mandatory || remoteSecureProfile)
            return failure(488, QStringLiteral("no acceptable crypto attribute"));
        return std::nullopt;
    }
    const CryptoAttribute* own = keyForSuite(local.crypto, usable->suite);
    // The tag is the offer's own: if its key with tag 2 is chosen, the answer carries tag 2 with
    // our key.
    CryptoAttribute mine{usable->tag, usable->suite, own ? own->keyParams : generateCryptoKeyParams(usable->suite)};
    answerCrypto->append(mine);
    result->srtp = true;
    // Each side encrypts with the key it sent itself, so ours is for sending and the offered one
    // for receiving.
    result->sendKey = mine;
    result->recvKey = *usable;
    return std::nullopt;
}

// How the answer's media are keyed (DTLS-SRTP, SDES or none); the refusal when the offer and the
// account's policy cannot agree.
std::optional<MediaNegotiation> chooseAnswerKeys(const RemoteAudio& remote, const LocalMedia& local, bool useDtls,
                                                 MediaNegotiation* result, QList<CryptoAttribute>* answerCrypto)
{
    // An empty return means go on with what is in result; a value is the refusal to send.
    const bool remoteSecureProfile = remote.protocol.contains(QLatin1String("SAVP"));
    // Tested before the SDES steps, as the DTLS profile also contains SAVP and would otherwise
    // pass there as an SDES one.
    if (!useDtls && remote.protocol.contains(QLatin1String("TLS"))) {
        LOGW("The offer asks for DTLS-SRTP and we have no DTLS transport for it");
        return failure(488, QStringLiteral("the offer requires DTLS-SRTP"));
    }
    if (useDtls) {
        // useDtls already stands for a fingerprint on both sides. DTLS goes before SDES, even if
        // the offer has crypto attributes as well.
        result->dtls = {true, dtlsClientFor(answerDtlsSetup(remote.dtls.setup)), remote.dtls.fingerprint};
        return std::nullopt;
    }
    if (local.srtp == SrtpPolicy::Disabled && remoteSecureProfile)
        return failure(488, QStringLiteral("the offer requires SRTP"));
    if (local.srtp != SrtpPolicy::Disabled) {
        if (auto refused = takeOfferedSdes(remote, local, remoteSecureProfile, result, answerCrypto))
            return refused;
    }
    // An SDES key also satisfies an account with Mandatory DTLS: what counts here is that the
    // media are encrypted.
    if (!result->srtp && local.dtls == SrtpPolicy::Mandatory) {
        LOGW("The offer has no fingerprint and the account requires encrypted media");
        return failure(488, QStringLiteral("the offer has no fingerprint"));
    }
    // fellBack marks media that go in the clear although we had a fingerprint ready; an account
    // without DTLS does not get the mark.
    if (!result->srtp && offersDtls(local)) {
        LOGW("The offer has no fingerprint: the media of this call go unencrypted");
        result->dtls.fellBack = true;
    }
    return std::nullopt;
}

// Our side of the answer: the agreed direction, and the profile and keys the offer's line asks.
LocalMedia answerSide(const LocalMedia& local, const RemoteAudio& remote, const MediaNegotiation& result, bool useDtls)
{
    LocalMedia answer = local;
    answer.direction = result.direction;
    // The policy serves here to steer audioProfile: Mandatory repeats a secure profile of the
    // offer, Optional leaves RTP/AVP with the key as an attribute.
    if (result.srtp)
        answer.srtp = remote.protocol.contains(QLatin1String("SAVP")) ? SrtpPolicy::Mandatory : SrtpPolicy::Optional;
    // Disabled keeps our fingerprint out of the answer when the call does not use it, even though
    // local has one.
    answer.dtls = !useDtls                               ? SrtpPolicy::Disabled
        : remote.protocol.contains(QLatin1String("TLS")) ? SrtpPolicy::Mandatory
                                                         : SrtpPolicy::Optional;
    // Derived as in chooseAnswerKeys, so the role written in the text agrees with the client flag
    // in result.
    answer.dtlsSetup = answerDtlsSetup(remote.dtls.setup);
    return answer;
}

// The answer names one event format, under the peer's number: an offer with 101 at 8000 and 102 at
// 48000 gives only 102 when a 48000 Hz codec was agreed.
QList<CodecSpec> agreedEvents(const MediaNegotiation& result)
{
    if (result.telephoneEventPayloadType < 0)
        return {};
    CodecSpec e = telephoneEventCodec(result.telephoneEventClockRate);
    e.payloadType = result.telephoneEventPayloadType;
    return {e};
}

} // namespace

// Refusals come back as an empty text with the reason in out, and m_current and m_localSdp keep
// the previous agreement. They can occur only up to the choice of keys; the steps after it change
// the session's state.
QByteArray SdpNegotiator::createAnswer(const QByteArray& remoteOffer, const LocalMedia& localIn, MediaNegotiation* out)
{
    const LocalMedia& local = localIn;
    RemoteAudio remote;
    QString error;
    const bool parsed = parseAudio(remoteOffer, &remote, &error);
    if (auto refused = unusableOffer(parsed, error, remote)) {
        *out = *refused;
        return {};
    }
    m_remoteSdp = remoteOffer;
    m_remoteLines = remote.lines;
    MediaNegotiation result;
    takeRemote(remote, local.port, &result);
    // Port 0 means that the peer turned the audio off, which is answered with a declined line and
    // not with an error.
    if (remote.port == 0)
        return declineOffer(local, remote, result, out);

    // Our preference order, the peer's payload type numbers.
    result.codecs = agreedCodecs(local.codecs, remote.codecs, true);
    if (result.codecs.isEmpty()) {
        LOGW("No common codec with the offer");
        *out = failure(488, QStringLiteral("no common codec"));
        return {};
    }
    if (local.telephoneEvent)
        takeEvent(remote, &result);

    // Computed once and passed on, so that the choice of keys and the text of the answer rest on
    // the same decision.
    const bool useDtls = offersDtls(local) && remote.dtls.present();
    QList<CryptoAttribute> answerCrypto;
    if (auto refused = chooseAnswerKeys(remote, local, useDtls, &result, &answerCrypto)) {
        *out = *refused;
        return {};
    }

    // Has to come before answerSide, which copies the agreed direction onto our line.
    takeDirections(remote, local.direction, &result);
    // The peer's packet time goes first: 30 from the peer beats our 20, and 0 means that it named
    // none.
    result.ptime = remote.ptime > 0 ? remote.ptime : local.ptime;
    result.ok = true;
    result.statusCode = 200;

    const LocalMedia answerLocal = answerSide(local, remote, result, useDtls);
    // Placed between the choice of keys, which it reads from result, and render, which inserts the
    // block it leaves behind.
    answerVideo(remoteOffer, answerLocal, &result);
    m_localSdp = render(answerLocal, result.codecs, agreedEvents(result), answerCrypto, false, &remote);
    // Cleared once it is used, so that a later answer cannot insert an old block.
    m_videoAnswer.clear();
    m_current = result;
    *out = result;
    return m_localSdp;
}

QByteArray SdpNegotiator::declineOffer(const LocalMedia& local, const RemoteAudio& remote, MediaNegotiation result,
                                       MediaNegotiation* out)
{
    // A declined line is a valid outcome, so ok is set as well; mediaStatus then reports None.
    result.ok = true;
    result.declined = true;
    // The m= line needs a format, so the peer's first codec is echoed; if it named none,
    // payloadFormats writes 0.
    const QList<CodecSpec> echo
        = remote.codecs.isEmpty() ? QList<CodecSpec>() : QList<CodecSpec>{remote.codecs.first()};
    m_videoLine = -1;
    m_localSdp = render(local, echo, {}, {}, true, &remote);
    m_current = result;
    *out = result;
    return m_localSdp;
}

// The video has to be protected in the way the audio is. If it cannot be, only the video's ok is
// cleared and the call goes on with its voice; with audio in the clear neither branch runs.
void SdpNegotiator::takeVideoKeys(const RemoteVideo& video, MediaNegotiation* result) const
{
    VideoNegotiation& v = result->video;
    if (result->srtp) {
        // Once v.srtp is set no further pair matches, so the first fit in the answer's order
        // counts.
        for (const CryptoAttribute& theirs : video.crypto)
            for (const CryptoAttribute& mine : m_offered.video.crypto)
                if (!v.srtp && mine.tag == theirs.tag && mine.suite == theirs.suite && !theirs.inlineKey().isEmpty()) {
                    v.srtp = true;
                    v.sendKey = mine;
                    v.recvKey = theirs;
                }
        if (!v.srtp) {
            LOGW("Video is left off: the answer's video line has no key of ours beside encrypted audio");
            v.ok = false;
        }
    } else if (result->dtls.on) {
        if (!video.dtls.present() || m_offered.video.dtlsFingerprint.isEmpty()) {
            LOGW("Video is left off: the answer's video line has no fingerprint beside DTLS-SRTP audio");
            v.ok = false;
            return;
        }
        // After actpass the answerer has chosen, and we take the opposite role: its active makes
        // us passive. A role fixed by a re-offer stands as it was sent.
        const DtlsSetup own = m_offered.video.dtlsSetup == DtlsSetup::ActPass ? offererDtlsSetup(video.dtls.setup)
                                                                              : m_offered.video.dtlsSetup;
        v.dtls = {true, dtlsClientFor(own), video.dtls.fingerprint};
    }
}

namespace {

// The answer's SDES key that matches one we offered, by tag and suite.
void takeAnsweredSdes(const RemoteAudio& remote, const LocalMedia& offered, MediaNegotiation* result)
{
    // Tag and suite must both fit: if tag 1 was offered with one suite and tag 2 with another, an
    // answer that mixes them is passed over.
    for (const CryptoAttribute& theirs : remote.crypto) {
        const auto mine = std::find_if(offered.crypto.cbegin(), offered.crypto.cend(), [&](const CryptoAttribute& k) {
            return k.tag == theirs.tag && k.suite == theirs.suite && !theirs.inlineKey().isEmpty();
        });
        if (mine != offered.crypto.cend()) {
            result->srtp = true;
            result->sendKey = *mine;
            result->recvKey = theirs;
            // Leaving the loop without a match keeps srtp false, and processAnswer decides whether
            // that is a refusal.
            return;
        }
    }
}

// DTLS-SRTP as the answer takes it; the refusal when the account needs encryption and gets none.
std::optional<MediaNegotiation> takeAnsweredDtls(const RemoteAudio& remote, const LocalMedia& offered,
                                                 MediaNegotiation* result)
{
    // Must run after the SDES search, because a key found there counts as encryption in the two
    // branches below.
    if (offersDtls(offered) && remote.dtls.present()) {
        const DtlsSetup own
            = offered.dtlsSetup == DtlsSetup::ActPass ? offererDtlsSetup(remote.dtls.setup) : offered.dtlsSetup;
        result->dtls = {true, dtlsClientFor(own), remote.dtls.fingerprint};
    } else if (!result->srtp && offered.dtls == SrtpPolicy::Mandatory) {
        LOGW("The answer has no fingerprint and the account requires encrypted media");
        return failure(488, QStringLiteral("the answer has no fingerprint"));
    } else if (!result->srtp && offersDtls(offered)) {
        LOGW("The answer has no fingerprint: the media of this call go unencrypted");
        result->dtls.fellBack = true;
    }
    return std::nullopt;
}

} // namespace

// Judges the answer against the last createOffer. A refusal returns before m_current is set, so
// the earlier agreement stays the one that the next offer builds on.
MediaNegotiation SdpNegotiator::processAnswer(const QByteArray& remoteAnswer)
{
    RemoteAudio remote;
    QString error;
    if (!parseAudio(remoteAnswer, &remote, &error)) {
        LOGE("Cannot read the answer: %@", error);
        return failure(400, error);
    }
    if (!remote.found)
        return failure(488, QStringLiteral("no audio line in the answer"));
    if (remote.port > 0 && remote.address.isEmpty())
        return failure(400, QStringLiteral("no connection address in the answer"));
    m_remoteSdp = remoteAnswer;
    m_remoteLines = remote.lines;

    MediaNegotiation result;
    takeRemote(remote, m_offered.port, &result);
    // The peer may refuse the audio with port 0; this is no failure, and codecs, keys and video
    // stay unset in the result.
    if (remote.port == 0) {
        result.ok = true;
        result.declined = true;
        m_current = result;
        return result;
    }
    // The answerer's choice comes first; only what we offered counts.
    result.codecs = agreedCodecs(m_offered.codecs, remote.codecs, false);
    if (result.codecs.isEmpty())
        return failure(488, QStringLiteral("the answer holds no offered codec"));
    if (m_offered.telephoneEvent)
        takeEvent(remote, &result);

    if (m_offered.srtp != SrtpPolicy::Disabled) {
        takeAnsweredSdes(remote, m_offered, &result);
        if (!result.srtp && m_offered.srtp == SrtpPolicy::Mandatory)
            return failure(488, QStringLiteral("the answer has no matching crypto attribute"));
    }
    if (m_offered.dtls != SrtpPolicy::Disabled) {
        if (auto refused = takeAnsweredDtls(remote, m_offered, &result))
            return *refused;
    }
    // Once m_dtlsDropped is set, createOffer takes DTLS out of the offer, so takeAnsweredDtls is
    // not reached and the fallback has to be marked here.
    if (m_dtlsDropped && !result.srtp && !result.dtls.on) {
        LOGW("DTLS-SRTP was refused: the media of this call go unencrypted");
        result.dtls.fellBack = true;
    }

    takeDirections(remote, m_offered.direction, &result);
    // The audio's keying must be final by now, as takeVideoKeys follows result->srtp and
    // result->dtls.
    takeAnsweredVideo(remoteAnswer, &result);
    result.ptime = remote.ptime > 0 ? remote.ptime : m_offered.ptime;
    result.ok = true;
    result.statusCode = 200;
    m_current = result;
    return result;
}

void SdpNegotiator::takeAnsweredVideo(const QByteArray& remoteAnswer, MediaNegotiation* result) const
{
    RemoteVideo video;
    QString videoError;
    // A video part that cannot be read leaves result->video at its default, and the audio
    // agreement stands.
    if (parseVideo(remoteAnswer, &video, &videoError))
        result->video = negotiateVideo(m_offered.video, video, false);
    // The key check may still clear ok, which is why it is tested again before the log line.
    if (result->video.ok)
        takeVideoKeys(video, result);
    if (m_offered.video.enabled && !result->video.ok)
        LOGI("The answer takes no video");
}

} // namespace stack
