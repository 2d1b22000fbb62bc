#pragma once
// A codec's parameters on our side: into the local media description and onto the stream.
#include "stack/MediaTypes.h"

#include <QByteArray>
#include <QString>

#include <map>

struct _AudioStream;

namespace stack {

struct LocalMedia;

// By the codec's id in lower case ("opus/48000/1").
using CodecParamTable = std::map<QString, CodecParams>;
QString codecKey(const QString& codecId);

// Gives each codec of the description its parameters; the first codec's ptime is the line's.
void applyCodecParams(const CodecParamTable& table, LocalMedia* media);

// The format parameters our encoder is given: the agreed ones, the engine's, and DTX when VAD is
// asked of a codec that does it through them.
QByteArray encoderFmtp(const CodecSpec& codec);
// Before the stream starts: concealment and the target bit rate (defaultBitrate when the codec
// has none of its own).
void prepareStream(_AudioStream* stream, const CodecSpec& codec, int defaultBitrate);
// Before the stream starts: leaves out the stream's own file player, recorder and their mixers.
// The bridge plays and records files, so those branches would only cost every tick (the recorder
// encodes opus even while it records nothing).
void leaveOutStreamFiles(_AudioStream* stream);
// Once the encoder exists: its bit rate and VAD, where the filter takes them.
void tuneEncoder(_AudioStream* stream, const CodecSpec& codec);
// What the running encoder reports; 0 when it reports none.
int encoderBitrate(_AudioStream* stream);

} // namespace stack
