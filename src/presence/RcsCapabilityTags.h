#pragma once
// The RCS capabilities as 3GPP feature tags of a Contact header, each with its bit in discovery
// results. A tag is the text of one Contact parameter (two for video: the mmtel tag and ";video").
#include <QList>
#include <QString>
#include <QStringList>

namespace presence {

enum RcsCapabilityBit : qint64 {
    RcsChatWithFileTransfer = 1,
    RcsFileTransfer = 2,
    RcsFileTransferThumbnail = 4,
    RcsFileTransferHttp = 8,
    RcsSocialPresence = 16,
    RcsVoiceCall = 32,
    RcsVideoCall = 64,
};

struct RcsCapabilityTag {
    qint64 bit;
    QString text;
};

const QList<RcsCapabilityTag>& rcsCapabilityTags();
QString rcsTagFor(qint64 bit);

// "name=value" texts of a Contact header's parameters that have both (values unchanged, quotes
// kept), and whether a "video" parameter without value stands among them.
QStringList contactTagTexts(const QString& contactHeader, bool* video = nullptr);

} // namespace presence
