#pragma once
// One finished call as kept in "recentCall", and one typed text item attached to it
// ("recentCallExtra"). Records that were never stored equal nothing.
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace history {

struct Recent2Call {
    qint64 primKey = 0;
    double duration = 0;
    float cost = 0;
    QString mySipUri;
    QString remoteSipUri;
    QDateTime time;
    qint32 callState = 0;
    // Nothing: the record has no list at all (stored as NULL).
    std::optional<QStringList> recordings = QStringList();
    bool seen = false;

    QString recordingsToSerialize() const;
    // A text that is no JSON array of strings leaves no list.
    void setRecordingsToSerialize(const QString& json);

    // The row without the key; the key is the database's.
    QVariantMap toRow() const;
    static Recent2Call fromRow(const QVariantMap& row);
    // What producers outside the history hand over ("mySipUri", "remoteSipUri", "callState",
    // "time", "duration", "cost", "seen").
    static Recent2Call fromMap(const QVariantMap& map);
    QVariantMap toMap() const;

    bool operator==(const Recent2Call& other) const { return primKey != 0 && primKey == other.primKey; }
    // Newest first.
    static bool compare(const Recent2Call& a, const Recent2Call& b) { return a.time > b.time; }
    QString description() const;
};

struct Recent2CallExtra {
    qint64 primKey = 0;
    qint64 recentCallPrimKey = 0;
    QString type;
    QString value;

    QVariantMap toRow() const;
    static Recent2CallExtra fromRow(const QVariantMap& row);
    bool operator==(const Recent2CallExtra& other) const { return primKey != 0 && primKey == other.primKey; }
    QString description() const;
};

} // namespace history
