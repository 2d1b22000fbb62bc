#pragma once
// The application icon's badge: a number the shell may show. Linux has no icon badge, so the
// number is only kept and announced.
#include <QObject>

namespace platform {

class AppBadge : public QObject {
    Q_OBJECT
public:
    static AppBadge& instance();

    qint64 number() const { return value; }
    void setNumber(qint64 number);

signals:
    // Emitted on every set, also when the number stays the same.
    void numberSet(qint64 number);

private:
    qint64 value = 0;
};

} // namespace platform
