/*
 * Builds and fills one row of a voice message list: the picture on the left, the name over the
 * duration in the middle, the date over a hidden delete button on the right. The constructor lays
 * the widgets out once; setVoicemailDict() then turns a record into texts and a picture by way of
 * durationText() and startOf(). Nothing is deleted here: a click on the button goes out as
 * deleteTapped() for the owner to act on.
 */
#include "voicemail/ui/VoicemailCellExp.h"

#include "core/DateFormat.h"
#include "voicemail/ui/VoicemailImages.h"
#include "widgets/GUICustomizer.h"
#include "widgets/ImageView.h"
#include "widgets/PlainLabel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>
#include <QToolButton>

namespace voicemail_ui {

VoicemailCellExp::VoicemailCellExp(PictureFinder pictureFinder, QWidget* parent)
    : widgets::FixedTableViewCell(QStringLiteral("VoicemailCellExp"), parent)
    , picture(std::move(pictureFinder))
{
    QWidget* content = contentView();
    roundedView_ = new QWidget(content);
    avatarImageView_ = new widgets::ImageView(content);
    nameLabel_ = widgets::plainLabel({}, content);
    QFont name = nameLabel_->font();
    name.setPixelSize(15);
    name.setBold(true);
    nameLabel_->setFont(name);
    durationLabel_ = widgets::plainLabel({}, content);
    dateLabel_ = widgets::plainLabel({}, content);
    dateLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* label : {durationLabel_, dateLabel_}) {
        QFont small = label->font();
        small.setPixelSize(12);
        label->setFont(small);
    }
    deleteButton_ = new QToolButton(content);
    deleteButton_->setText(QStringLiteral("Delete"));
    deleteButton_->setAccessibleName(QStringLiteral("Delete"));
    deleteButton_->setStyleSheet(QStringLiteral("QToolButton { background: #d22828; color: white; padding: 4px; }"));
    deleteButton_->hide();
    connect(deleteButton_, &QToolButton::clicked, this, &VoicemailCellExp::deleteTapped);
    avatarImageView_->setFixedSize(40, 40);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(10, 6, 10, 6);
    auto* texts = new QVBoxLayout;
    texts->addWidget(nameLabel_);
    texts->addWidget(durationLabel_);
    auto* right = new QVBoxLayout;
    right->addWidget(dateLabel_);
    right->addWidget(deleteButton_, 0, Qt::AlignRight);
    row->addWidget(avatarImageView_);
    row->addLayout(texts, 1);
    row->addLayout(right);
    setMinimumHeight(kHeight);
}

void VoicemailCellExp::setDeletable(bool on)
{
    deleteButton_->setVisible(on);
    deleteButton_->raise();
}

QString VoicemailCellExp::durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // The minutes come from what the whole hours leave over: 3723 gives 3723 / 3600 = 1, (3723 %
    // 3600) / 60 = 123 / 60 = 2 and 3723 % 60 = 3.
    return QStringLiteral("%1h %2m %3s")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QDateTime VoicemailCellExp::startOf(const QString& text)
{
    // The locale is fixed because the AP marker is matched against the locale's own texts, and the
    // user's language may not spell them "AM" and "PM".
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QDateTime start = english.toDateTime(text, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
    if (!start.isValid()) {
        // Qt reads a two-digit year as 19yy, so "24-03-05 10:00:00" first comes out in 1924 and is
        // then moved to 2024, while 85 stays 1985.
        start = QDateTime::fromString(text, QStringLiteral("yy-MM-dd HH:mm:ss"));
        // Two-digit years are this century's.
        if (start.isValid() && start.date().year() < 1970)
            start = start.addYears(100);
    }
    if (!start.isValid())
        return {};
    // setTimeZone() keeps the clock reading and changes only the zone it is read in, so 10:00
    // becomes 10:00 UTC; toUTC() would shift it by the local offset.
    start.setTimeZone(QTimeZone::utc());
    return start;
}

void VoicemailCellExp::setVoicemailDict(const QVariantMap& record)
{
    // A repeated record skips the work, picture lookup included. An empty one goes on, so a new
    // cell, whose record_ is empty too, still gets its "0s" and default picture.
    if (record == record_ && !record.isEmpty())
        return;
    roundedView_->lower();
    record_ = record;
    if (const auto customizer = widgets::GUICustomizer::fromRegistry())
        customizer->customizeRoundedButtonType2(roundedView_);
    const QString number = record.value(QStringLiteral("caller_ani")).toString();
    const QString name = record.value(QStringLiteral("display_name")).toString();
    nameLabel_->setText(name.isEmpty() ? number : name);
    durationLabel_->setText(durationText(record.value(QStringLiteral("duration")).toLongLong()));
    const QDateTime start = startOf(record.value(QStringLiteral("message_start")).toString());
    dateLabel_->setText(start.isValid() ? core::DateFormat::niceFormat(start.toLocalTime()) : QString());
    QImage face = picture ? picture(number) : QImage();
    if (face.isNull())
        face = VoicemailImages::named(QStringLiteral("phonebook_avatar.png"));
    avatarImageView_->setImage(face);
}

void VoicemailCellExp::resizeEvent(QResizeEvent* event)
{
    widgets::FixedTableViewCell::resizeEvent(event);
    // The backdrop sits in no layout and has to follow a resize by hand: a cell of 320 by 56 gives
    // it 312 by 52 at (4, 2).
    roundedView_->setGeometry(rect().adjusted(4, 2, -4, -2));
}

} // namespace voicemail_ui
