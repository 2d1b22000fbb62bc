#include "sip/SipInMessageParser.h"

#include "core/Log.h"

namespace sip {

std::optional<QStringList> SipInMessageParser::parseInMessage(const QString& message)
{
    QStringList items;
    QString rest = message;
    while (!rest.isEmpty()) {
        if (!rest.startsWith(QLatin1String("~["))) {
            items.append(rest);
            break;
        }
        const qsizetype firstClose = rest.indexOf(QLatin1Char(']'));
        if (firstClose < 0) {
            // Escaped, so that nobody reads it as a control item again.
            items.append(QString(rest).replace(QLatin1String("~"), QLatin1String("~~")));
            break;
        }
        // Nested brackets: the item ends at the "]" that closes the opening one.
        const qsizetype opened = QStringView(rest).left(firstClose).count(QLatin1Char('['));
        qsizetype close = firstClose;
        bool balanced = true;
        for (qsizetype i = 1; i < opened && balanced; ++i) {
            const qsizetype next = rest.indexOf(QLatin1Char(']'), close + 1);
            balanced = next >= 0;
            if (balanced)
                close = next;
        }
        if (!balanced) {
            LOGE("ioMessage parse error");
            items.append(rest);
            break;
        }
        items.append(rest.left(close + 1));
        rest = rest.mid(close + 1);
    }
    return items;
}

} // namespace sip
