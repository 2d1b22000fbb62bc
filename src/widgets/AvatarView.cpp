/*
 * Shows a contact's picture and keeps a presence dot beside it. setIdentity pulls both from the
 * identity, and updateAvatarView and updatePresence pull one of them again, since nothing here
 * listens for changes in the identity. Presence values end in presenceStatusChanged, which sets
 * the dot's look and the label's text and then calls placeDot. The dot is normally a sibling of
 * the view, so the view's own events also lead to placeDot to keep the two together.
 */
#include "widgets/AvatarView.h"

#include "core/Askable.h"
#include "core/Keys.h"
#include "widgets/AvatarIdentity.h"
#include "widgets/ImageView.h"
#include "widgets/KitImages.h"
#include "widgets/ViewTags.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace widgets {

namespace {
// The picture with its 1-point white border.
class Picture : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ImageView::paintEvent(event);
        QPainter p(this);
        p.setPen(QPen(Qt::white, 1));
        // The half-pixel offset puts the line, 1 wide, on whole pixels along the edge instead of
        // across two.
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
};

QImage imageFrom(const QVariant& value)
{
    if (value.canConvert<QImage>())
        return value.value<QImage>();
    if (value.canConvert<QPixmap>())
        return value.value<QPixmap>().toImage();
    return {};
}
} // namespace

AvatarView::AvatarView(QWidget* parent)
    : QWidget(parent)
{
    setupView();
}

AvatarView::AvatarView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setupView();
}

AvatarView::~AvatarView()
{
    // While the view has a parent, the dot belongs to that parent and would outlive the view. If
    // the parent has already deleted the dot, the QPointer is null and nothing is left to do.
    if (statusImg_ && statusImg_->parentWidget() != this)
        delete statusImg_.data();
}

void AvatarView::setupView()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    const int w = width(), h = height();
    avatarImg_ = new Picture(this);
    avatarImg_->setGeometry(0, 0, w, h);
    setBackground(avatarImg_, QBrush(KitImages::named(QStringLiteral("avatar_default_icon_small_bg"))));
    statusImg_ = new QWidget(this);
    statusImg_->setObjectName(QStringLiteral("presenceDot"));
    statusImg_->setAttribute(Qt::WA_StyledBackground);
    statusImg_->hide();
    placeDot();
    // This has to follow the creation of avatarImg_, whose image setDefaultAvatar reads.
    setDefaultAvatar(imageFrom(core::Askable::askForObject(core::kAvatarMgrAvatar)));
}

void AvatarView::setIdentity(std::shared_ptr<AvatarIdentity> identity)
{
    identity_ = std::move(identity);
    int status = NoPresence;
    QString text;
    if (identity_) {
        avatarImg_->setImage(identity_->avatar());
        identity_->presenceStatus(&status, &text);
    } else {
        avatarImg_->setImage(defaultAvatar_);
    }
    presenceStatusChanged(status, text);
}

void AvatarView::setDefaultAvatar(const QImage& image)
{
    defaultAvatar_ = image;
    // Fills an empty picture only. A picture already showing stays until setIdentity or
    // updateAvatarView sets the next one.
    if (avatarImg_->image().isNull())
        avatarImg_->setImage(image);
}

void AvatarView::setStatusLabel(QLabel* label)
{
    statusLabel_ = label;
    // A label given after the identity gets its text right away instead of waiting for the next
    // presence change.
    if (identity_ && statusLabel_)
        statusLabel_->setText(identity_->presenceStatusText());
}

void AvatarView::updateAvatarView() { avatarImg_->setImage(identity_ ? identity_->avatar() : defaultAvatar_); }

void AvatarView::updatePresence()
{
    int status = NoPresence;
    QString text;
    if (identity_)
        identity_->presenceStatus(&status, &text);
    presenceStatusChanged(status, text);
}

// A view of 40 by 40 gives (32, 12, 16, 16), whose centre (40, 20) lies on the right edge.
QRect AvatarView::dotFrame() const { return QRect(width() - 8, height() / 2 - 8, 16, 16); }

void AvatarView::placeDot()
{
    // The dot is null until setupView has made it, and again once a parent has deleted it.
    if (!statusImg_)
        return;
    QWidget* holder = parentWidget() ? parentWidget() : this;
    if (statusImg_->parentWidget() != holder)
        statusImg_->setParent(holder);
    const QRect frame = dotFrame();
    // dotFrame is in the view's coordinates, so pos() shifts it into those of the parent.
    statusImg_->setGeometry(holder == this ? frame : frame.translated(pos()));
    // setParent hides the dot, so its visibility is set again after it. isHidden asks about the
    // view itself: when just an ancestor is hidden, the dot vanishes with that ancestor.
    statusImg_->setVisible(dotShown_ && !isHidden());
    statusImg_->raise();
}

bool AvatarView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
        if (avatarImg_)
            avatarImg_->setGeometry(rect());
        placeDot();
        break;
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    // Qt does not move, hide or restack a sibling along with the view, so these events have to
    // place the dot again.
    case QEvent::ZOrderChange: placeDot(); break;
    default: break;
    }
    return handled;
}

QColor AvatarView::presenceColor(int status)
{
    switch (status) {
    case Online: return QColor(119, 184, 0);
    case Offline: return QColor(107, 107, 107);
    case Away: return QColor(255, 200, 46);
    case Busy: return QColor(243, 40, 55);
    default: return {};
    }
}

void AvatarView::presenceStatusChanged(int status, const QString& text)
{
    const QColor color = presenceColor(status);
    if (color.isValid()) {
        dotColor_ = color;
        statusImg_->setStyleSheet(QStringLiteral("QWidget#presenceDot { background: %1; border: 1px solid white; "
                                                 "border-radius: 8px; }")
                                      .arg(color.name()));
        dotShown_ = true;
    } else if (status == NoPresence) {
        dotShown_ = false;
    }
    placeDot();
    if (statusLabel_)
        statusLabel_->setText(text);
}

} // namespace widgets
