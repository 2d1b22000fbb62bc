#include "messaging/SipSimpleSms.h"

#include "core/Format.h"

#include <QDateTime>

namespace messaging {

namespace {

QString blanked(QString party)
{
    for (const QChar c : {QChar(0x01), QChar(0x02), QChar(0x03)})
        party.replace(c, QLatin1Char(' '));
    return party;
}

const char* typeName(int type) { return type == ssstIncomingSMS ? "ssstIncomingSMS" : "ssstOutcomingSMS"; }

const char* stateName(int state)
{
    switch (state) {
    case ssstrSending: return "ssstrSending";
    case ssstrSent: return "ssstrSent";
    default: return "ssstrFailed";
    }
}

const char* dialectName(int dialect)
{
    switch (dialect) {
    case sssdQN: return "sssdQN";
    case sssdRCS: return "sssdRCS";
    default: return "sssdNone";
    }
}

} // namespace

QString SipSimpleSms::description() const
{
    const QString when = QDateTime::fromMSecsSinceEpoch(qint64(time() * 1000), Qt::UTC)
                             .toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    return core::format(QStringLiteral("[SipSimpleSms toWho:[%@]\n fromWho:[%@]\n text:(%d characters)\n primKey:%ld, "
                                       "time:%@, type:%s, transportState:%s, confirmed:%d, dialect:%s, "
                                       "foreignKey:%ld, seen:%d, temporary:%d]"),
                        blanked(toWho()), blanked(fromWho()), int(text().size()), primKey(), when, typeName(type()),
                        stateName(transportState()), int(confirmed()), dialectName(dialect()), foreignKey(),
                        int(seen()), int(temporaryObject()));
}

} // namespace messaging
