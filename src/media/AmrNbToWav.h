#pragma once
// Voice notes in the AMR-NB storage format (RFC 4867, one channel) as linear-PCM WAV files:
// 8000 Hz, 16 bits, mono, 320 bytes for each 20 ms frame.
#include <QString>

namespace media {

// Speech bytes after the table-of-contents byte, by frame type.
int amrNbFrameBytes(int frameType);

// 0 converted, 1 failed (logged). An input without the "#!AMR\n" magic is refused. The output
// appears only once complete, so output may also name the input: it is replaced only by a
// finished conversion. A truncated last frame is dropped.
int amrNB_to_wav(const QString& input, const QString& output);

} // namespace media
