#pragma once
// What a page shows until the subsystem that owns its screen is built: the page's title over the
// page background. A placeholder with a badge key answers it as the real screen will, so the top
// bar shows that page's counter already.
#include "core/BadgeInfoProvider.h"

#include <QWidget>

class QLabel;

namespace shell {

class PlaceholderScreen : public QWidget, public core::BadgeInfoProvider {
    Q_OBJECT
public:
    // `screenName` is the class the page will show ("DialpadViewController").
    PlaceholderScreen(const QString& screenName, const QString& title, const QString& badgeKey = QString(),
                      QWidget* parent = nullptr);

    QString screenName() const { return screenName_; }
    QString title() const;
    QLabel* titleLabel() const { return titleLabel_; }

    // Empty for a page without a counter.
    QString badgeKey() const override { return badgeKey_; }
    qint64 currentBadgeValue() override { return noValue; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString screenName_;
    QString badgeKey_;
    QLabel* titleLabel_ = nullptr;
    QLabel* noteLabel_ = nullptr;
};

} // namespace shell
