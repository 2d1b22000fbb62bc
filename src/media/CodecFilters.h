#pragma once
// Our AMR, G.729 and Opus codecs as mediastreamer2 encoder and decoder filters, and their entry in a
// media engine's codec table.
#include "stack/MediaTypes.h"

#include <QList>

struct _MSFilterDesc;

namespace stack {
class MediaEngine;
}

namespace media {

_MSFilterDesc* g729EncoderDesc();
_MSFilterDesc* g729DecoderDesc();
_MSFilterDesc* opusEncoderDesc();
_MSFilterDesc* opusDecoderDesc();
_MSFilterDesc* amrNbEncoderDesc();
_MSFilterDesc* amrNbDecoderDesc();
_MSFilterDesc* amrWbEncoderDesc();
_MSFilterDesc* amrWbDecoderDesc();

// As the codecs appear in an offer: payload types 18 and 120 and our decoders' fmtp.
stack::CodecSpec g729Spec();
stack::CodecSpec opusSpec();
// Dynamic payload types; the bandwidth-efficient payload form unless the codec's parameters
// ask for "octet-align".
stack::CodecSpec amrNbSpec();
stack::CodecSpec amrWbSpec();

struct CodecRegistration {
    stack::CodecSpec codec;
    _MSFilterDesc* encoder;
    _MSFilterDesc* decoder;
};

// Our codecs in their registration order: AMR-NB, AMR-WB, G.729, then Opus.
QList<CodecRegistration> audioCodecRegistrations();
// Each in order, each only after the one before it went in: the first the engine refuses ends
// the registration (logged), and those after it stay out. False when one was refused.
bool registerInOrder(stack::MediaEngine& engine, const QList<CodecRegistration>& registrations);
// Our codecs into the engine; the stack's other codecs stay its built-in filters.
void registerAudioCodecs(stack::MediaEngine& engine);

} // namespace media
