#pragma once
// "recentCalls.states.array": a list of call states as the SQL list "(1,258)". Only integers get
// into the text, so the list can stand in a statement as it is.
#include "core/Transformer.h"

#include <QObject>

namespace history {

class RecentCallsTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static inline const QString purpose = QStringLiteral("recentCalls.states.array");

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    QVariant transform(const QVariant& value, const QString& purpose) override;
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    // A value that is no list of integers is a programming error ("Improper data").
    static QString arrayToString(const QVariant& list, const QString& mask);
    static QString sqlList(const QList<qint32>& states);
};

} // namespace history
