#pragma once
// The video line of a call's SDP: read from the peer's text, written into ours, and the codecs
// both sides share.
#include "stack/VideoTypes.h"

#include <QByteArray>

struct _belle_sdp_media_description;

namespace stack {

// The direction a media line states, else the session's.
MediaDirection directionOf(_belle_sdp_media_description* md, MediaDirection fallback);

// The first video line of an SDP body; false with a reason when the body does not parse.
[[nodiscard]] bool parseVideo(const QByteArray& sdp, RemoteVideo* video, QString* error);

// Our video m= block: live with the codecs, or refused (port 0) with the given format.
QByteArray videoBlock(const LocalVideo& local, const QList<CodecSpec>& codecs, const QByteArray& profile);
QByteArray refusedVideoBlock(const QByteArray& profile, const QString& format);

// The codecs both sides know with the peer's payload types, in our order or the peer's.
QList<CodecSpec> agreedVideoCodecs(const QList<CodecSpec>& ours, const QList<CodecSpec>& theirs, bool inOurOrder);

// What the exchange gives for the video line: ours is what we offered or answer with.
VideoNegotiation negotiateVideo(const LocalVideo& ours, const RemoteVideo& remote, bool inOurOrder);

} // namespace stack
