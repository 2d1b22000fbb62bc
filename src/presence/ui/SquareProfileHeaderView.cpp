/*
 * Shows an account's avatar, presence dot and status text in a stripe, and lets the user change
 * the own presence or enlarge the avatar. Type 0 shows the presence of the header's account or the
 * default one; type 1 shows that of a subscribed number. Service events arrive through two bridge
 * objects and lead either to a fresh query in checkPresence() or straight to updatePresenceUI(),
 * which paints the result. A tap on the right part opens the chooser, whose accepted choice
 * returns through updatePresence() to be shown, stored and published.
 */
#include "presence/ui/SquareProfileHeaderView.h"

#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "accounts/MembersManager.h"
#include "calling/ValidationCenter.h"
#include "contacts/AvatarSource.h"
#include "contacts/AvatarsManager.h"
#include "contacts/ContactPresenceSource.h"
#include "contacts/ContactTransformer.h"
#include "contacts/Keys.h"
#include "contacts/PresenceText.h"
#include "core/AccountStateEvents.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Keys.h"
#include "core/Log.h"
#include "core/PresenceTypeReader.h"
#include "presence/Keys.h"
#include "presence/PresenceListener.h"
#include "presence/PresenceManager.h"
#include "presence/ui/Keys.h"
#include "presence/ui/PbxHelper.h"
#include "presence/ui/PresenceImages.h"
#include "presence/ui/PresenceView.h"
#include "webapi/Keys.h"
#include "widgets/ActivityIndicator.h"
#include "widgets/ImageView.h"
#include "widgets/PlainLabel.h"
#include "widgets/PopupWrappingView.h"
#include "widgets/ScreenSupport.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewExtensions.h"
#include "widgets/ViewPresenter.h"
#include "widgets/ViewTags.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QTimer>

namespace presence_ui {

namespace {

bool pbxEdition() { return core::Askable::askForBool(webapi::kAppIsTolvPbx, false); }

// Accepts either picture type from the registry; an empty or unrelated value becomes a null image.
QImage imageFrom(const QVariant& value)
{
    if (value.canConvert<QImage>())
        return value.value<QImage>();
    if (value.canConvert<QPixmap>())
        return value.value<QPixmap>().toImage();
    return {};
}

QImage defaultAvatar() { return imageFrom(core::Askable::askForObject(core::kAvatarMgrAvatar)); }

// The round presence dot with its white border.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor fill{107, 107, 107};

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Covers the same statuses as PresenceImages::colorOfStatus(). The rest give an empty text, which
// clears the spoken description when the dot is hidden.
QString statusWord(int status)
{
    switch (status) {
    case 2: return widgets::localized("online");
    case 4: return widgets::localized("away");
    case 5: return widgets::localized("busy");
    case 3: return widgets::localized("offline");
    default: return {};
    }
}

// Reuses the opacity effect of an earlier call; a new one is made the first time and then belongs
// to the widget.
void setAlpha(QWidget* view, double alpha)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

} // namespace

// Forwards presence events to the header. The service is given this object instead of the header,
// and the QPointer turns null when the header is destroyed, so a late event does nothing.
struct SquareProfileHeaderView::PresenceBridge : presence::PresenceListener {
    QPointer<SquareProfileHeaderView> header;
    void onPresenceChange(const QString& address, int status, const QString& note, int accountUid) override
    {
        if (header)
            header->onPresenceChange(address, status, note, accountUid);
    }
    void onAccountPresenceStateChange(int accountUid) override
    {
        if (header)
            header->onAccountChange(accountUid);
    }
};

// Does the same for avatar events. It is created by setAccount() when it is first needed.
struct SquareProfileHeaderView::AvatarBridge : contacts::AvatarObserver {
    QPointer<SquareProfileHeaderView> header;
    void avatarChanged(const QImage& image, const QUrl& uid) override
    {
        if (header)
            header->avatarChanged(image, uid);
    }
};

SquareProfileHeaderView::SquareProfileHeaderView(QWidget* parent)
    : widgets::SquareStripe(parent)
{
    createContent();
}

SquareProfileHeaderView::SquareProfileHeaderView(const QRect& frame, QWidget* parent)
    : widgets::SquareStripe(parent)
{
    createContent();
    setFrame(frame);
}

// Unregisters both bridges. The services are looked up again because either may be gone by now,
// and the avatar bridge exists only if setAccount() got as far as creating it.
SquareProfileHeaderView::~SquareProfileHeaderView()
{
    if (const auto manager = core::Askable::askFor(presence::kPresenceMgr))
        manager->removeListener(presenceBridge_);
    if (avatarBridge_)
        if (const auto avatars = core::Askable::askFor(contacts::kAvatarMgrInstance))
            avatars->removeObserver(avatarBridge_);
}

void SquareProfileHeaderView::createContent()
{
    setLeftBackgroundImage(PresenceImages::named(QStringLiteral("avatar_gradient")));
    setRightBackgroundImage(PresenceImages::named(QStringLiteral("avatar_tag")));
    setSeamImage(PresenceImages::named(QStringLiteral("avatar_seam")));
    setShadowImage(PresenceImages::named(QStringLiteral("shadow")));
    // On a phone the divider stands at 105, the width of the avatar_gradient picture.
    if (!widgets::Environment::isTablet())
        setDividerPosition(105);

    avatarBackgroundImage_ = new widgets::ImageView(this);
    avatarBackgroundImage_->setImage(PresenceImages::named(QStringLiteral("avatar_default_icon_small_bg")));
    avatarImage_ = new widgets::ImageView(defaultAvatar(), this);
    avatarImage_->setStyleSheet(QStringLiteral("border: 1px solid white;"));
    avatarImage_->setAccessibleName(tr("Avatar"));
    statusDescription_ = widgets::plainLabel({}, this);
    statusDescription_->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("KGBeginAgain"));
    font.setPixelSize(widgets::Environment::isTablet() ? 25 : 20);
    statusDescription_->setFont(font);
    widgets::setTextColor(statusDescription_, QColor(Qt::white));
    statusImage_ = new Dot(this);
    statusImage_->setAccessibleName(tr("Presence"));

    // Shrinks an enlarged avatar after 3 seconds. Being single shot, it has to be started again by
    // each maximizeAvatar().
    shrinkTimer_ = new QTimer(this);
    shrinkTimer_->setSingleShot(true);
    shrinkTimer_->setInterval(3000);
    connect(shrinkTimer_, &QTimer::timeout, this, &SquareProfileHeaderView::minimizeAvatar);

    presenceBridge_ = std::make_shared<PresenceBridge>();
    // The target must be set before the bridge is registered, since it drops events while it has
    // none.
    presenceBridge_->header = this;
    if (const auto manager = core::Askable::askFor(presence::kPresenceMgr))
        manager->addListener(presenceBridge_);
    // The account registering (or its presence handler learning it) changes what the header
    // reads: it asks again on each such event, never on a timer.
    core::followAccountStates(this, [this](const core::AccountStateEvent& event) {
        core::assertGuiThread("SquareProfileHeaderView::accountStateChanged");
        onAccountChange(event.uid);
    });
    // Positions the new children once; a layout request that comes before the avatar view exists
    // is ignored.
    layoutContent();
}

// Places everything relative to the left part's height a. For a = 100 the avatar is a 100x100
// square, the dot sits at 93,43 with size 15 and so straddles the avatar's right edge, and the
// phone text occupies y 35 to 65.
void SquareProfileHeaderView::layoutContent()
{
    if (!avatarImage_)
        return;
    const QRect left = getLeftPartFrame();
    const QRect right = getRightPartFrame();
    const int a = left.height();
    // An enlarged avatar keeps its size during a relayout; overwriting it would shrink the picture
    // without the steps of minimizeAvatar().
    if (!avatarMaximized())
        avatarImage_->setGeometry(0, 0, a, a);
    avatarBackgroundImage_->setGeometry(0, 0, a, a);
    if (widgets::Environment::isTablet())
        statusDescription_->setGeometry(right.x(), a / 2 - 20, right.width(), 45);
    else
        statusDescription_->setGeometry(right.x(), a / 2 - 15, right.width(), 30);
    statusImage_->setGeometry(a - 7, a / 2 - 7, 15, 15);
    // The dot overlaps the avatar, so it has to lie on top.
    statusImage_->raise();
    if (activ_)
        activ_->setCenter(avatarImage_->geometry().center());
}

PresenceView* SquareProfileHeaderView::presenceView() const { return presenceView_; }

std::shared_ptr<accounts::Member> SquareProfileHeaderView::account() const { return account_.lock(); }

// account_ is a weak reference: the header does not keep an account alive, and once its own one is
// gone it falls back to the default. The result can still be null, so callers check it.
std::shared_ptr<accounts::Member> SquareProfileHeaderView::accountOrDefault() const
{
    if (auto own = account_.lock())
        return own;
    return core::Askable::askFor(accounts::kAccountsAccountsDef);
}

// Applies the tap setting again, because a switch to type 0 with taps enabled has to query the
// presence.
void SquareProfileHeaderView::setHeaderType(int type)
{
    headerType_ = type;
    setTapEnabled(tapEnabled_);
}

// Also triggers a query for type 0. A type 1 header is queried when its number is set.
void SquareProfileHeaderView::setTapEnabled(bool enabled)
{
    tapEnabled_ = enabled;
    if (enabled && headerType_ == 0)
        checkPresence();
}

// Chooses the account to show, where null means the default one, and loads its picture in the PBX
// edition. The presence text is not refreshed here; callers follow up with setTapEnabled() or
// checkPresence().
void SquareProfileHeaderView::setAccount(const std::shared_ptr<accounts::Member>& account)
{
    account_ = account;
    const auto reader = core::Askable::askFor(core::kPresenceMgr);
    const auto shown = accountOrDefault();
    // Taps are accepted if the account has a presence type other than 0. A missing reader, account
    // or value counts as 0, which also disables taps on the avatar.
    acceptsTouches_ = reader && shown && reader->presenceTypeForAccount(core::ref(shown)).value_or(0) != 0;
    if (!pbxEdition() || !shown)
        return;
    // The picture key uses the auth name and falls back to the user name: an empty auth name with
    // user "bob" gives "acc:bob".
    const QString name = shown->authname().isEmpty() ? shown->username() : shown->authname();
    avatarKey_ = QUrl(QStringLiteral("acc:%1").arg(name));
    const auto avatars = core::Askable::askFor(contacts::kAvatarMgrInstance);
    if (!avatars) {
        LOGE("No avatar service for the account's picture %@", avatarKey_.toString());
        return;
    }
    // Registers once, however often the account is set, so a change is not delivered twice.
    if (!avatarBridge_) {
        avatarBridge_ = std::make_shared<AvatarBridge>();
        avatarBridge_->header = this;
        avatars->addObserver(avatarBridge_);
    }
    // A null picture leaves the current avatar in place; a later one arrives through
    // avatarChanged().
    const QImage picture = avatars->avatarForId(avatarKey_, false);
    if (!picture.isNull())
        setAvatar(picture);
}

void SquareProfileHeaderView::setSubscribedNumber(const QString& number)
{
    // The old number is dropped and the display blanked first, so the previous contact's presence
    // does not stay visible until the new one is known.
    subscribedNumber_.clear();
    updatePresenceUI(6, QString());
    if (headerType_ == 1 && !number.isEmpty()) {
        subscribedNumber_ = number;
        checkPresence();
    } else {
        shrinkTimer_->stop();
    }
}

QImage SquareProfileHeaderView::avatar() const { return avatarImage_->image(); }

void SquareProfileHeaderView::setAvatar(const QImage& image)
{
    avatarImage_->setImage(image);
    // The enlarged size was computed from the old picture, so the avatar returns to its small
    // frame.
    minimizeAvatar();
}

void SquareProfileHeaderView::refreshView() { checkPresence(); }

// Reacts to the shown account alone and reads the state again instead of taking it from the event.
void SquareProfileHeaderView::onAccountChange(int accountUid)
{
    const auto shown = accountOrDefault();
    // -1: the default account changed, which a header without its own account shows.
    if (shown && (shown->uid() == accountUid || (accountUid < 0 && !account_.lock())))
        checkPresence();
}

// Shows a spinner over the avatar, created on first use and reused later. avatarChanged() stops
// it.
void SquareProfileHeaderView::avatarIsSending()
{
    if (!activ_)
        activ_ = new widgets::ActivityIndicator(this);
    activ_->setCenter(avatarImage_->geometry().center());
    activ_->raise();
    activ_->startAnimating();
}

QColor SquareProfileHeaderView::statusColor() const
{
    // The dot keeps its last fill while hidden, so the colour counts only if it is shown.
    // isHidden() looks at the dot itself, which gives the right answer even when the header is not
    // on screen.
    return statusImage_->isHidden() ? QColor() : static_cast<Dot*>(statusImage_)->fill;
}

// Writes text, dot and spoken description together so that they agree. Status 4 with "Lunch" shows
// a yellow dot described as away; status 6 has no colour, so the dot disappears and its
// description is emptied.
void SquareProfileHeaderView::updatePresenceUI(int status, const QString& textStatus)
{
    QString text = textStatus;
    // A type 1 header without a number has nobody to show, so whatever was passed in is replaced
    // by the blank state.
    if (headerType_ == 1 && subscribedNumber_.isEmpty()) {
        status = 6;
        text.clear();
    }
    statusDescription_->setText(contacts::shownPresenceText(text));
    const QColor color = PresenceImages::colorOfStatus(status);
    if (color.isValid()) {
        static_cast<Dot*>(statusImage_)->fill = color;
        statusImage_->update();
    }
    statusImage_->setVisible(color.isValid());
    // What the dot's colour says, for those who cannot see it.
    statusImage_->setAccessibleDescription(statusWord(status));
}

// Asks the presence service for the current state and shows it. An empty address asks for the
// account's own presence, a number for that contact's. Without a service the display is left as it
// is.
void SquareProfileHeaderView::checkPresence()
{
    const auto service = core::Askable::askFor<contacts::ContactPresenceSource>(presence::kPresenceMgr);
    if (!service)
        return;
    const auto shown = accountOrDefault();
    const QString address = headerType_ == 1 ? subscribedNumber_ : QString();
    int status = 6;
    QString text;
    // Before any choice the account reads online once it is registered, and a contact's presence
    // arrives with its first notification: both come as events, which ask again.
    if (shown && service->obtainStatus(&status, &text, address, shown.get())) {
        updatePresenceUI(status, text);
        return;
    }
    // For a contact with no known state the display stays unchanged until a notification arrives;
    // otherwise the header goes blank.
    if (headerType_ == 1 && !subscribedNumber_.isEmpty())
        return;
    updatePresenceUI(6, QString());
}

void SquareProfileHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    // Other buttons, and headers whose account has no presence type, leave the event to the base
    // class.
    if (event->button() != Qt::LeftButton || !acceptsTouches_) {
        widgets::SquareStripe::mouseReleaseEvent(event);
        return;
    }
    // The avatar is tested first, with its current geometry, so a tap inside the enlarged picture
    // shrinks it instead of opening the chooser. tapEnabled_ does not affect the avatar.
    if (avatarImage_->geometry().contains(event->position().toPoint()))
        onAvatarTap();
    else if (tapEnabled_ && headerType_ == 0)
        rightBackgroundTapped();
}

// Opens the chooser in a full-screen popup, with the header as delegate of both. The flow
// continues in updatePresence() when the user accepts and in onPopupWrappingViewCloseButton() when
// the popup closes.
void SquareProfileHeaderView::rightBackgroundTapped()
{
    // A chooser that is still open blocks a second one, so a double tap does not stack popups.
    if (presenceView_ || !calling::ValidationCenter::defaultAccountExists())
        return;
    const auto presenter = widgets::ViewPresenter::fromRegistry();
    if (!presenter) {
        LOGE("No full-screen presenter for the presence chooser");
        return;
    }
    const bool tablet = widgets::Environment::isTablet();
    auto* chooser = new PresenceView(tablet ? QRect(5, 0, 758, 380) : QRect(5, 0, 310, 320));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setDelegate(this);
    // Starts from the stored choice. An account without one yields 0, which selects no button, and
    // accepting that publishes nothing.
    if (const auto shown = accountOrDefault())
        chooser->setSelected(shown->valueForKey(QStringLiteral("presenceStatus")).toInt(),
                             shown->valueForKey(QStringLiteral("presenceMsg")).toString());
    auto* popup = widgets::PopupWrappingView::popupWithView(chooser, this);
    popup->makeCloseButtonHidden(true);
    presenceView_ = chooser;
    pwv_ = popup;
    presenter->pressentFullScreenViewController(popup);
}

// Takes the accepted choice: shows it, stores it in the account, publishes it and saves the
// account. The popup closes in every case, so accepting with no status chosen simply dismisses it.
void SquareProfileHeaderView::updatePresence(int status, const QString& textStatus)
{
    const auto shown = accountOrDefault();
    // 0 and 6 stand for no choice: nothing to publish or keep.
    if (shown && PresenceImages::colorOfStatus(status).isValid()) {
        // The header shows the choice at once and does not wait for the service.
        updatePresenceUI(status, textStatus);
        shown->setValueForKey(textStatus, QStringLiteral("presenceMsg"));
        shown->setValueForKey(status, QStringLiteral("presenceStatus"));
        // Only the published text is encoded. The account keeps the plain text, which the chooser
        // later puts back into its field. Without a helper the plain text is published.
        QString published = textStatus;
        if (pbxEdition()) {
            if (const auto helper = core::Askable::askFor(presence_ui::kPbxHelper))
                published = helper->encodePresence(textStatus);
            else
                LOGE("The PBX edition has no \"pbx.helper\" to encode the presence text");
        }
        if (const auto manager = core::Askable::askFor(presence::kPresenceMgr))
            manager->publishStatus(status, published, shown.get());
        else
            LOGE("No presence service to publish status %d", status);
        // Writes the account out after both values are set, provided the manager still knows its
        // uid.
        if (const auto members = core::Askable::askFor(accounts::kAccountsMgrInstance))
            if (members->accountByUID(shown->uid()))
                members->serializeAccountWithAllSerializers(shown->uid());
    }
    if (pwv_)
        pwv_->onCloseAnimated();
    pwv_ = nullptr;
}

void SquareProfileHeaderView::onPopupWrappingViewCloseButton(QWidget*)
{
    // Allows the next tap to open a new chooser.
    presenceView_ = nullptr;
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->dismissFullScreen();
}

// Applies a contact's presence from a notification. It must belong to the shown account and to the
// subscribed number; without a number nothing is applied, since the own presence is updated
// through onAccountChange().
void SquareProfileHeaderView::onPresenceChange(const QString& address, int status, const QString& note, int accountUid)
{
    core::assertGuiThread("SquareProfileHeaderView::onPresenceChange");
    const auto shown = accountOrDefault();
    if (!shown || shown->uid() != accountUid || subscribedNumber_.isEmpty())
        return;
    // Both addresses are reduced to user and domain before comparing, so other parts of an address
    // do not prevent a match.
    if (contacts::ContactTransformer::userAndDomain(address)
        != contacts::ContactTransformer::userAndDomain(subscribedNumber_))
        return;
    updatePresenceUI(status, note);
}

void SquareProfileHeaderView::avatarChanged(const QImage& image, const QUrl& uid)
{
    core::assertGuiThread("SquareProfileHeaderView::avatarChanged");
    // The spinner stops on any avatar event, before the event is checked for being an account
    // picture.
    if (activ_)
        activ_->stopAnimating();
    if (!uid.toString().startsWith(QLatin1String("acc:")))
        return;
    // A null image means the account has no picture now, so the default one replaces the old.
    setAvatar(image.isNull() ? defaultAvatar() : image);
}

// A handler set from outside takes over the tap completely; otherwise the tap toggles the size if
// enlarging is allowed.
void SquareProfileHeaderView::onAvatarTap()
{
    if (onAvatarPressed_) {
        onAvatarPressed_();
        return;
    }
    if (!allowAvatarMaximize_)
        return;
    const QImage picture = avatarImage_->image();
    // Growing needs a picture wider than the view and a view under 200. A 100 pixel view grows for
    // a 160 pixel picture; for an 80 pixel one minimizeAvatar() is called and returns without
    // effect.
    if (!avatarMaximized() && avatarImage_->width() < picture.width() && avatarImage_->width() < 200)
        maximizeAvatar();
    else
        minimizeAvatar();
}

// Fades by opacity instead of hiding, so the dot's own visibility keeps telling whether there is a
// status to show.
void SquareProfileHeaderView::setSeamsAndDotAlpha(double alpha)
{
    for (QWidget* seam : seams())
        setAlpha(seam, alpha);
    setAlpha(statusImage_, alpha);
}

void SquareProfileHeaderView::maximizeAvatar()
{
    // Must be saved before the geometry changes, because minimizeAvatar() returns to this frame.
    avatarPreservedFrame_ = avatarImage_->geometry();
    const QImage picture = avatarImage_->image();
    // Each side is capped at 200 on its own and the top left corner stays put: 160x120 is shown at
    // full size, 640x480 becomes 200x200.
    const QRect grown(avatarPreservedFrame_.topLeft(), QSize(qMin(picture.width(), 200), qMin(picture.height(), 200)));
    avatarImage_->raise();
    // The enlarged avatar reaches over the seams and the dot, so they are made transparent until
    // it shrinks.
    setSeamsAndDotAlpha(0);
    // With animations off the final frame is set directly; otherwise the animation takes half a
    // second and deletes itself at the end.
    if (widgets::Environment::animationDuration() > 0) {
        auto* animation = widgets::geometryAnimation(avatarImage_, avatarPreservedFrame_, grown);
        animation->setObjectName(QStringLiteral("maximizeAvatar"));
        animation->setDuration(500);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        avatarImage_->setGeometry(grown);
    }
    // The 3 seconds run from here, so they include the time of the growing animation.
    shrinkTimer_->start();
}

// Called by the timer, by a tap and for each new picture, so it does nothing when the avatar is
// already small.
void SquareProfileHeaderView::minimizeAvatar()
{
    if (!avatarMaximized())
        return;
    // A tap may come before the timer fires; stopping it keeps an old countdown from shrinking an
    // avatar that is enlarged again soon after.
    shrinkTimer_->stop();
    setSeamsAndDotAlpha(1);
    if (widgets::Environment::animationDuration() > 0) {
        auto* animation = widgets::geometryAnimation(avatarImage_, avatarImage_->geometry(), avatarPreservedFrame_);
        animation->setObjectName(QStringLiteral("minimize"));
        animation->setDuration(500);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        avatarImage_->setGeometry(avatarPreservedFrame_);
    }
    // Clears the enlarged state. This has to come after the frame has been used as the target
    // above.
    avatarPreservedFrame_.setWidth(0);
    // maximizeAvatar() raised the avatar above the dot, so the dot is brought back to the front.
    statusImage_->raise();
}

} // namespace presence_ui
