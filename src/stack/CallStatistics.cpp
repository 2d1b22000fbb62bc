/*
 * Turns one call's statistics into a flat dictionary of display strings. It first lays down a
 * fixed set of keys with empty values, then overwrites those that the stream, its encryption and
 * ICE have something to say about, so a reader finds the same base keys for a running and an idle
 * stream. It reads only the struct's own fields and changes none of them.
 */
#include "stack/CallStatistics.h"

namespace stack {

QVariantMap CallStatistics::toInfo() const
{
    const QString empty;
    QVariantMap info;
    for (const char* key : {"media_type_str", "deactivated",
                            "dir_str",        "codec",
                            "clock_rate",     "tx_pt",
                            "rx_pt",          "ptime",
                            "video_size_enc", "video_size_dec",
                            "fps_enc",        "fps_dec",
                            "srtp_active",    "srtp_crypto_suite",
                            "ice_state",      "ice_role",
                            "rx_pkt",         "rx_loss",
                            "rx_dup",         "rx_reorder",
                            "rx_discard",     "tx_pkt",
                            "tx_loss",        "tx_dup",
                            "tx_reorder",     "tx_discard"})
        info.insert(QString::fromLatin1(key), empty);
    info[QStringLiteral("media_type_str")] = QStringLiteral("audio");
    info[QStringLiteral("deactivated")] = active ? QStringLiteral("NO") : QStringLiteral("YES");
    info[QStringLiteral("dir_str")] = directionName(direction);
    // An inactive stream leaves these keys empty, so the -1 defaults of the payload types do not
    // show up as numbers.
    if (active) {
        info[QStringLiteral("codec")] = codec;
        // Integer division drops any remainder: 16000 gives "16 kHz", 11025 would give "11 kHz".
        info[QStringLiteral("clock_rate")] = QStringLiteral("%1 kHz").arg(clockRate / 1000);
        info[QStringLiteral("tx_pt")] = QString::number(txPayloadType);
        info[QStringLiteral("rx_pt")] = QString::number(rxPayloadType);
        if (direction == MediaDirection::SendRecv)
            info[QStringLiteral("ptime")] = QString::number(ptime);
    }
    if (srtp) {
        // Takes both a running stream and keys: under DTLS-SRTP a running stream still reads "not
        // active" until the handshake is done.
        info[QStringLiteral("srtp_active")]
            = active && srtpKeyed ? QStringLiteral("active") : QStringLiteral("not active");
        info[QStringLiteral("srtp_crypto_suite")] = srtpSuite;
    } else if (plainFallback) {
        info[QStringLiteral("srtp_active")] = QStringLiteral("not encrypted");
    }
    if (!iceState.isEmpty()) {
        info[QStringLiteral("ice_state")] = iceState;
        info[QStringLiteral("ice_role")] = iceRole;
        // Not among the keys laid down above, so it is present only along with an ICE state.
        info[QStringLiteral("ice_pair")] = icePair;
    }
    info[QStringLiteral("rx_pkt")] = QString::number(rxPackets);
    info[QStringLiteral("rx_loss")] = QString::number(qMax<qint64>(0, rxLost));
    info[QStringLiteral("rx_dup")] = QString::number(rxDuplicated);
    info[QStringLiteral("rx_reorder")] = QString::number(rxLate);
    info[QStringLiteral("rx_discard")] = QString::number(rxDiscarded);
    info[QStringLiteral("tx_pkt")] = QString::number(txPackets);
    // txLost is -1 until the peer's first receiver report; the clamp shows that as 0, the same as
    // no loss.
    info[QStringLiteral("tx_loss")] = QString::number(qMax<qint64>(0, txLost));
    info[QStringLiteral("tx_dup")] = QStringLiteral("0");
    info[QStringLiteral("tx_reorder")] = QStringLiteral("0");
    info[QStringLiteral("tx_discard")] = QStringLiteral("0");
    return info;
}

} // namespace stack
