/*
 * Turns the account's values into a line of text and an icon name. Construction, an account state
 * event and a show event all end in updateView, which asks for the account afresh, so no copy of
 * the account is kept here. updateView settles the label's size first and placeIcon then derives
 * the icon's place from it, as resizeEvent does for sizes set from outside.
 */
#include "widgets/SipStatusLabel.h"

#include "core/AccountStateEvents.h"
#include "core/AccountValues.h"
#include "core/Askable.h"
#include "core/Format.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "widgets/ImageView.h"
#include "widgets/ShellImages.h"
#include "widgets/ViewTags.h"

#include <QCoreApplication>

namespace widgets {

SipStatusLabel::SipStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextColor(this, QBrush(textColour()));
    setBackground(this, QBrush(backgroundColour()));
    // The right margin is 20 + 10 = 30 pixels: placeIcon starts the icon 24 pixels from the right
    // edge, which leaves 6 between it and the text.
    setContentsMargins(6, 0, IconSide + 10, 0);
    statusImage_ = new ImageView(this);
    setText(QString(""));
    followAccountStates();
    updateView();
}

void SipStatusLabel::followAccountStates()
{
    // Also made before the accounts manager exists: the listener then waits for it.
    core::followAccountStates(this, [this](const core::AccountStateEvent&) {
        core::assertGuiThread("SipStatusLabel::accountStateChanged");
        updateView();
    });
    following_ = true;
}

void SipStatusLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    updateView();
}

void SipStatusLabel::updateView()
{
    const QVariant account = core::Askable::askForObject(core::kAccountsAccountsDef);
    if (!core::isEmptyValue(account)) {
        QString status = core::accountValue(account, QStringLiteral("account_sip_status")).toString();
        // Matched as display text: a status that differs from the translated word takes the
        // offline branch.
        if (status == QCoreApplication::translate("Localizable", "registered")) {
            statusImageName_ = QStringLiteral("accept_icon_online");
        } else {
            statusImageName_ = QStringLiteral("decline_icon_offline");
            const QVariant code = core::accountValue(account, QStringLiteral("account_sip_status_code"));
            // A status "Timeout" with code 408 becomes "Timeout (408)"; a missing code or 200 adds
            // nothing.
            if (code.isValid() && !code.isNull() && code.toInt() != 200)
                status += core::format(" (%@)", code);
        }
        setText(status);
    } else {
        statusImageName_ = QStringLiteral("decline_icon_offline");
        setText(QCoreApplication::translate("Localizable", "no account"));
    }
    setAccessibleName(text());
    statusImage_->setImage(ShellImages::named(statusImageName_));
    adjustSize();
    resize(width(), qMax(height(), IconSide + 4));
    // Called here as well because a resize to the same size sends no resize event.
    placeIcon();
}

// White on this grey reads at about 14:1.
QColor SipStatusLabel::textColour() { return QColor(Qt::white); }

QColor SipStatusLabel::backgroundColour() { return QColor(38, 40, 46); }

void SipStatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    placeIcon();
}

// Inside the label, after the text's margin: never cut by the label's edges.
void SipStatusLabel::placeIcon()
{
    const int side = qMin(IconSide, height());
    statusImage_->setGeometry(width() - side - 4, (height() - side) / 2, side, side);
}

} // namespace widgets
