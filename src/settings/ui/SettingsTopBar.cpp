/*
 * Gives the settings screens one static entry to a top bar, whichever object provides it. Each
 * static call goes through instance(), which asks the object registry for a bar and otherwise uses
 * a process-wide fallback holding a mode and two hidden buttons. No bar is cached between calls,
 * so a bar registered later takes over from the next call, but buttons already set on the fallback
 * are not carried across.
 */
#include "settings/ui/SettingsTopBar.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/Keys.h"

#include <QPointer>
#include <QPushButton>

namespace settings_ui {

namespace {
const QString kTopBarKey = QStringLiteral("dorvoViews.topBar");

// The button has no parent, so the bar that asked for it must delete it, and it stays hidden until
// configure() gives it an action.
QPushButton* makeButton()
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setFixedSize(44, 44);
    button->hide();
    return button;
}
} // namespace

FallbackTopBar::FallbackTopBar(QObject* parent)
    : QObject(parent)
    , right_(makeButton())
    , secondRight_(makeButton())
{
}

FallbackTopBar::~FallbackTopBar()
{
    delete right_;
    delete secondRight_;
}

void FallbackTopBar::setMode(int mode)
{
    // Out-of-range modes are ignored and the previous one stays: after setMode(2), setMode(4) or
    // setMode(-1) still leaves 2.
    if (mode >= 0 && mode <= 3)
        mode_ = mode;
}

QAbstractButton* FallbackTopBar::rightActionButton() const { return right_; }
QAbstractButton* FallbackTopBar::secondRightActionButton() const { return secondRight_; }

void FallbackTopBar::setRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                          const QImage& image)
{
    configure(right_, context, name, std::move(action), image);
}

void FallbackTopBar::setSecondRightButtonAction(QObject* context, const QString& name, std::function<void()> action,
                                                const QImage& image)
{
    configure(secondRight_, context, name, std::move(action), image);
}

void FallbackTopBar::configure(QPushButton* button, QObject* context, const QString& name, std::function<void()> action,
                               const QImage& image)
{
    button->disconnect(this);
    // Earlier click handlers must go first; otherwise one click would run the previous screen's
    // action as well as the new one.
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    // A null context or an empty action is the way to clear a button: it is hidden with its old
    // handler already removed.
    if (!context || !action) {
        button->hide();
        return;
    }
    button->setIcon(QIcon(QPixmap::fromImage(image)));
    button->setProperty("selectorName", name);
    QPointer<QObject> guarded(context);
    // The connection belongs to the bar, not to the context, so it outlives a closed screen. The
    // guard then turns the click into a no-op instead of calling into a destroyed object.
    QObject::connect(button, &QPushButton::clicked, this, [guarded, action = std::move(action)] {
        if (guarded)
            action();
    });
    button->setEnabled(true);
    button->show();
}

widgets::TopBarControl* SettingsTopBar::instance()
{
    const core::ObjectRef registered = core::objectOf(core::Askable::askForObject(widgets::kDorvoViewsTopBar));
    // The registry can hold an object of another type under this key, so the cast decides; a
    // mismatch is logged and handled like an absent bar.
    if (auto* bar = dynamic_cast<widgets::TopBarControl*>(registered.get()))
        return bar;
    if (registered)
        LOGE("%@ under %@ is no top bar; the settings screens use their own", registered->metaObject()->className(),
             kTopBarKey);
    return fallback();
}

FallbackTopBar* SettingsTopBar::fallback()
{
    // Kept to the end of the process: its buttons must not outlive the application object's
    // teardown in a static destructor.
    static FallbackTopBar* bar = new FallbackTopBar;
    return bar;
}

void SettingsTopBar::setMode(int mode) { instance()->setMode(mode); }
int SettingsTopBar::mode() { return instance()->mode(); }
void SettingsTopBar::setTitle(const QString& title) { instance()->setAuxLabelText(title); }
QAbstractButton* SettingsTopBar::rightButton() { return instance()->rightActionButton(); }
QAbstractButton* SettingsTopBar::secondRightButton() { return instance()->secondRightActionButton(); }

void SettingsTopBar::setRightButton(QObject* context, const QString& name, std::function<void()> action,
                                    const QImage& image)
{
    instance()->setRightButtonAction(context, name, std::move(action), image);
}

void SettingsTopBar::setSecondRightButton(QObject* context, const QString& name, std::function<void()> action,
                                          const QImage& image)
{
    instance()->setSecondRightButtonAction(context, name, std::move(action), image);
}

void SettingsTopBar::hideRightButtons()
{
    // On the fallback bar, the null context makes configure() drop the handler and hide the
    // button.
    setRightButton(nullptr, {}, {}, {});
    setSecondRightButton(nullptr, {}, {}, {});
}

} // namespace settings_ui
