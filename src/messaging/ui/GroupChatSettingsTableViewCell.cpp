/*
 * Shows one participant row with widgets placed by hand instead of by a layout. The screen sets
 * the texts, the picture and what is visible; the row computes positions and passes a click on
 * remove to its delegate along with the stored participant. Positions depend on the width, the
 * badge and the status picture, so a new width or picture runs layoutRow again.
 */
#include "messaging/ui/GroupChatSettingsTableViewCell.h"

#include "messaging/ui/GroupScreensSupport.h"
#include "messaging/ui/MessagingImages.h"
#include "widgets/PlainLabel.h"
#include "widgets/ScreenSupport.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

namespace messaging {

GroupChatSettingsTableViewCell::GroupChatSettingsTableViewCell(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(reuseIdentifier));
    avatar_ = new QLabel(this);
    avatar_->setPixmap(QPixmap::fromImage(MessagingImages::named(QStringLiteral("avatar_default_icon"))));
    avatar_->setScaledContents(true);
    name_ = widgets::plainLabel({}, this);
    QFont font = name_->font();
    font.setPointSize(17);
    name_->setFont(font);
    status_ = widgets::plainLabel({}, this);
    status_->setStyleSheet(QStringLiteral("color: rgb(120, 120, 120);"));
    statusImage_ = new QLabel(this);
    admin_ = widgets::plainLabel(widgets::localized("group_chat_settings_group_admin"), this);
    admin_->setAlignment(Qt::AlignCenter);
    admin_->setStyleSheet(QStringLiteral("background: rgb(108, 35, 87); color: white; padding: 0 6px;"));
    // Badge and remove button start hidden; the screen's fillCell decides for each row.
    admin_->hide();
    remove_ = new QPushButton(QStringLiteral("\u2212"), this);
    remove_->setObjectName(QStringLiteral("buttonRemoveMember"));
    setButtonColor(remove_, kGroupRed);
    remove_->hide();
    connect(remove_, &QPushButton::clicked, this, &GroupChatSettingsTableViewCell::removeMember);
    resize(320, 50);
}

// Passes on the participant last stored in the row; without a delegate the click does nothing.
void GroupChatSettingsTableViewCell::removeMember()
{
    if (delegate_)
        delegate_->onContactDeleteRequest(participant_);
}

void GroupChatSettingsTableViewCell::setStatusImage(const QImage& image)
{
    if (image.isNull())
        statusImage_->clear();
    else
        statusImage_->setPixmap(QPixmap::fromImage(image));
    layoutRow();
}

void GroupChatSettingsTableViewCell::setIconUnderBadge(bool under)
{
    iconUnderBadge_ = under;
    layoutRow();
}

void GroupChatSettingsTableViewCell::resizeEvent(QResizeEvent*) { layoutRow(); }

// At width 320 the texts run from 56 to 220, the badge starts at 228 and the remove button covers
// 280 to 310. Badge and status icon may overlap, since fillCell shows one and hides the other.
void GroupChatSettingsTableViewCell::layoutRow()
{
    const int w = width();
    avatar_->setGeometry(8, 5, 40, 40);
    name_->setGeometry(56, 4, w - 56 - 100, 24);
    status_->setGeometry(56, 28, w - 56 - 100, 18);
    // The badge grows with its localized text but is at least 60 wide.
    const int badgeWidth = std::max(admin_->sizeHint().width(), 60);
    admin_->setGeometry(w - 92, 15, badgeWidth, 20);
    // A pill: the corner radius is half the height.
    admin_->setStyleSheet(QStringLiteral("background: rgb(108, 35, 87); color: white; padding: 0 6px;"
                                         "border-radius: %1px;")
                              .arg(admin_->height() / 2));
    const int iconWidth = statusImage_->pixmap().isNull() ? 0 : statusImage_->pixmap().width();
    // With a badge 60 wide at 228 and a picture 22 wide, centring gives 228 + 30 - 11 = 247;
    // otherwise the icon starts at 320 - 80 = 240.
    const int iconX = iconUnderBadge_ ? admin_->x() + admin_->width() / 2 - iconWidth / 2 : w - 80;
    statusImage_->setGeometry(iconX, 14, iconWidth, 22);
    remove_->setGeometry(w - 40, 10, 30, 30);
}

} // namespace messaging
