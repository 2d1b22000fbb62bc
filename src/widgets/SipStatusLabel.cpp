#include "widgets/SipStatusLabel.h"

#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "widgets/ImageView.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>
#include <QTimer>

namespace widgets {

SipStatusLabel::SipStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(this, QBrush(Qt::white));
    statusImage_ = new ImageView(this);
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(4000);
    connect(refresh_, &QTimer::timeout, this, &SipStatusLabel::updateOnMainThread);
    setText(QString(""));
    updateView();
}

void SipStatusLabel::updateView()
{
    const QVariant account = core::Askable::askForObject(QStringLiteral("accounts.accounts.def"));
    if (!core::isEmptyValue(account)) {
        QString status = core::accountValue(account, QStringLiteral("account_sip_status")).toString();
        if (status == QCoreApplication::translate("Localizable", "registered")) {
            statusImageName_ = QStringLiteral("accept_icon_online");
        } else {
            statusImageName_ = QStringLiteral("decline_icon_offline");
            const QVariant code = core::accountValue(account, QStringLiteral("account_sip_status_code"));
            if (code.isValid() && !code.isNull() && code.toInt() != 200)
                status += core::format(" (%@)", code);
        }
        setText(status);
    } else {
        statusImageName_ = QStringLiteral("decline_icon_offline");
        setText(QCoreApplication::translate("Localizable", "not registered"));
    }
    statusImage_->setImage(ShellImages::named(statusImageName_));
    adjustSize();
    resize(width() + 35, height());
    statusImage_->setGeometry(width() - 30, -5, 30, 30);
    // One pending refresh at a time, however often the view is updated.
    if (parentWidget())
        refresh_->start();
    else
        refresh_->stop();
}

void SipStatusLabel::updateOnMainThread() { updateView(); }

bool SipStatusLabel::refreshScheduled() const { return refresh_->isActive(); }

} // namespace widgets
