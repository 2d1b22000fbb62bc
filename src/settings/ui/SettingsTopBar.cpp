#include "settings/ui/SettingsTopBar.h"

#include "core/Askable.h"
#include "core/Log.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QPushButton>
#include <memory>

namespace settings_ui {

namespace {
const QString kTopBarKey = QStringLiteral("dorvoViews.topBar");

QPushButton* makeButton()
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setFixedSize(44, 44);
    button->hide();
    return button;
}

// Whether the bar has an operation of that name (asked first: Qt warns about missing ones).
bool answers(const QObject* bar, const char* operation)
{
    const QMetaObject* meta = bar->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).name() == operation)
            return true;
    LOGV("Top bar %@ does not answer %s", meta->className(), operation);
    return false;
}

void call(const char* operation, QGenericArgument a = {}, QGenericArgument b = {}, QGenericArgument c = {},
          QGenericArgument d = {})
{
    QObject* bar = SettingsTopBar::instance();
    if (answers(bar, operation) && !QMetaObject::invokeMethod(bar, operation, Qt::DirectConnection, a, b, c, d))
        LOGV("Top bar %@ does not answer %s", bar->metaObject()->className(), operation);
}

QAbstractButton* buttonFrom(const char* operation)
{
    QAbstractButton* button = nullptr;
    QObject* bar = SettingsTopBar::instance();
    if (answers(bar, operation)
        && !QMetaObject::invokeMethod(bar, operation, Qt::DirectConnection, Q_RETURN_ARG(QAbstractButton*, button)))
        LOGV("Top bar %@ does not answer %s", bar->metaObject()->className(), operation);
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
    if (mode >= 0 && mode <= 3)
        mode_ = mode;
}

QAbstractButton* FallbackTopBar::rightButton() const { return right_; }
QAbstractButton* FallbackTopBar::secondRightButton() const { return secondRight_; }

void FallbackTopBar::setRightButtonTarget(QObject* target, const QString& selector, const QImage& normal, const QImage&)
{
    configure(right_, target, selector, normal);
}

void FallbackTopBar::setSecondRightButtonTarget(QObject* target, const QString& selector, const QImage& normal,
                                                const QImage&)
{
    configure(secondRight_, target, selector, normal);
}

void FallbackTopBar::configure(QPushButton* button, QObject* target, const QString& selector, const QImage& normal)
{
    button->disconnect(this);
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    if (!target || selector.isEmpty()) {
        button->hide();
        return;
    }
    button->setIcon(QIcon(QPixmap::fromImage(normal)));
    button->setProperty("selectorName", selector);
    QPointer<QObject> guarded(target);
    const QByteArray name = selector.toLatin1();
    QObject::connect(button, &QPushButton::clicked, this, [guarded, name] {
        if (guarded)
            QMetaObject::invokeMethod(guarded, name.constData(), Qt::DirectConnection);
    });
    button->setEnabled(true);
    button->show();
}

QObject* SettingsTopBar::instance()
{
    if (QObject* bar = core::objectOf(core::Askable::askForObject(kTopBarKey)).get())
        return bar;
    return fallback();
}

FallbackTopBar* SettingsTopBar::fallback()
{
    // Kept to the end of the process: its buttons must not outlive the application object's
    // teardown in a static destructor.
    static FallbackTopBar* bar = new FallbackTopBar;
    return bar;
}

void SettingsTopBar::setMode(int mode) { call("setMode", Q_ARG(int, mode)); }

int SettingsTopBar::mode()
{
    int mode = 0;
    if (answers(instance(), "mode"))
        QMetaObject::invokeMethod(instance(), "mode", Qt::DirectConnection, Q_RETURN_ARG(int, mode));
    return mode;
}

void SettingsTopBar::setTitle(const QString& title) { call("setAuxLabelText", Q_ARG(QString, title)); }
QAbstractButton* SettingsTopBar::rightButton() { return buttonFrom("rightButton"); }
QAbstractButton* SettingsTopBar::secondRightButton() { return buttonFrom("secondRightButton"); }

void SettingsTopBar::setRightButton(QObject* target, const QString& selector, const QImage& image)
{
    call("setRightButtonTarget", Q_ARG(QObject*, target), Q_ARG(QString, selector), Q_ARG(QImage, image),
         Q_ARG(QImage, image));
}

void SettingsTopBar::setSecondRightButton(QObject* target, const QString& selector, const QImage& image)
{
    call("setSecondRightButtonTarget", Q_ARG(QObject*, target), Q_ARG(QString, selector), Q_ARG(QImage, image),
         Q_ARG(QImage, image));
}

void SettingsTopBar::hideRightButtons()
{
    setRightButton(nullptr, {}, {});
    setSecondRightButton(nullptr, {}, {});
}

} // namespace settings_ui
