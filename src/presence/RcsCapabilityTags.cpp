/*
 * Translates between capability bits and the feature-tag texts of a Contact header. One table
 * serves both directions: rcsTagFor reads the text to announce, and the texts that contactTagTexts
 * cuts from a header have the same form as the entries. Quotes and percent escapes must therefore
 * stay as they are.
 */
#include "presence/RcsCapabilityTags.h"

namespace presence {

namespace {

// One arg call is enough and must stay the only one: the values contain %3A, which a further arg
// would read as place marker 3.
QString iari(const char* value) { return QStringLiteral("+g.3gpp.iari-ref=\"%1\"").arg(QLatin1String(value)); }

const QString kMmtel = QStringLiteral("+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"");

} // namespace

const QList<RcsCapabilityTag>& rcsCapabilityTags()
{
    static const QList<RcsCapabilityTag> tags{
        {RcsChatWithFileTransfer,
         iari("urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im,urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft")},
        {RcsFileTransfer, iari("urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft")},
        {RcsFileTransferThumbnail, iari("urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.ftthumb")},
        {RcsFileTransferHttp, iari("urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.fthttp")},
        {RcsSocialPresence, iari("urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.sp")},
        {RcsVoiceCall, kMmtel},
        {RcsVideoCall, kMmtel + QStringLiteral(";video")},
    };
    return tags;
}

QString rcsTagFor(qint64 bit)
{
    // Compares whole values, so a combination such as 96 or an unknown bit gives an empty string.
    for (const RcsCapabilityTag& tag : rcsCapabilityTags())
        if (tag.bit == bit)
            return tag.text;
    return {};
}

QStringList contactTagTexts(const QString& contactHeader, bool* video)
{
    if (video)
        *video = false;
    // Parameters follow the address: after its closing ">" when it has one.
    qsizetype start = contactHeader.indexOf(QLatin1Char('>'));
    start = start < 0 ? contactHeader.indexOf(QLatin1Char(';')) : contactHeader.indexOf(QLatin1Char(';'), start);
    QStringList texts;
    if (start < 0)
        return texts;
    bool quoted = false;
    qsizetype from = start + 1;
    // Runs one step past the last character, so the end of the text closes the final parameter.
    // For <sip:ann@host>;+g.x="a,b";video the comma is inside quotes and does not split: the
    // result is the text +g.x="a,b" with the video flag set.
    for (qsizetype i = from; i <= contactHeader.size(); ++i) {
        const bool end = i == contactHeader.size();
        if (!end && contactHeader[i] == QLatin1Char('"'))
            quoted = !quoted;
        if (!end && (quoted || (contactHeader[i] != QLatin1Char(';') && contactHeader[i] != QLatin1Char(','))))
            continue;
        const QString piece = contactHeader.mid(from, i - from).trimmed();
        from = i + 1;
        // A piece with an empty name or an empty value, such as =x or name=, is dropped.
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0) {
            if (video && piece.compare(QLatin1String("video"), Qt::CaseInsensitive) == 0)
                *video = true;
        } else if (eq > 0 && eq + 1 < piece.size()) {
            texts << piece.left(eq).trimmed() + QLatin1Char('=') + piece.mid(eq + 1).trimmed();
        }
        if (!end && contactHeader[i] == QLatin1Char(','))
            break; // a second contact
    }
    return texts;
}

} // namespace presence
