#pragma once
// One call's audio statistics: what the stream sent and received, the peer's last receiver
// report about what we sent, and the negotiated codec and SRTP state.
#include "stack/MediaTypes.h"

#include <QString>
#include <QVariantMap>

namespace stack {

struct CallStatistics {
    bool active = false;
    QString codec; // encoding name, "PCMU"
    int clockRate = 0; // audio rate in Hz (16000 for G722)
    int txPayloadType = -1;
    int rxPayloadType = -1;
    int ptime = 0; // ms of audio per packet
    MediaDirection direction = MediaDirection::Inactive;

    quint64 txPackets = 0;
    quint64 txBytes = 0;
    quint64 rxPackets = 0;
    quint64 rxBytes = 0;
    qint64 rxLost = 0; // cumulative, from sequence numbers
    quint64 rxDuplicated = 0;
    quint64 rxLate = 0;
    quint64 rxDiscarded = 0;
    quint32 rxJitterMs = 0; // interarrival jitter
    quint32 rxMaxJitterMs = 0;
    double jitterBufferMs = 0.0;
    quint64 rtcpSent = 0;
    quint64 rtcpReceived = 0;
    quint64 keepAlivesSent = 0; // while the stream sends no audio

    // From the peer's last receiver report; -1 while none came.
    qint64 txLost = -1;
    int txFractionLost = -1; // in 1/256
    qint32 txJitterMs = -1;
    double rttMs = -1.0; // round trip, -1 while unknown

    bool srtp = false;
    bool srtpKeyed = true; // DTLS-SRTP: false until the handshake gave keys the peer's certificate proves
    bool plainFallback = false; // encryption was wanted and the peer did none
    QString srtpSuite;
    int encoderBitrate = 0; // bit/s the encoder reports; 0 when it reports none

    // Empty without ICE: "Running", "Completed", "Failed"; "Controlling" or "Controlled"; the
    // chosen pair as "relay 127.0.0.1:50000 -> host 127.0.0.1:4000".
    QString iceState;
    QString iceRole;
    QString icePair;

    // The display dictionary of a media line: "media_type_str", "dir_str", "codec",
    // "clock_rate", "tx_pt", "rx_pt", "ptime", "srtp_active", "srtp_crypto_suite", "ice_state",
    // "ice_role", "ice_pair" and the counters.
    QVariantMap toInfo() const;
};

} // namespace stack
