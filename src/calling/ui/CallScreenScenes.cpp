#include "calling/ui/CallScreenScenes.h"

#include "calling/ui/CallViewManager.h"
#include "core/Log.h"
#include "widgets/ShellEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace calling_ui {

namespace {

using S = calling::CallViewState;

QImage face(QColor colour, const QString& initials)
{
    QImage image(130, 130, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(48);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, initials);
    return image;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

QStringList CallScreenScenes::names()
{
    return {QStringLiteral("call-incoming"), QStringLiteral("call-active"), QStringLiteral("calls-stacked"),
            QStringLiteral("conference")};
}

QImage CallScreenScenes::render(const QString& name)
{
    if (!names().contains(name))
        return {};
    const bool animated = widgets::Environment::animationDuration() > 0;
    widgets::Environment::setAnimationsEnabled(false);
    CallViewManager screen;
    QWidget* root = screen.view();
    const QImage bob = face(QColor(60, 110, 170), QStringLiteral("BS"));
    const QImage carol = face(QColor(170, 80, 110), QStringLiteral("CJ"));
    if (name == QLatin1String("call-incoming")) {
        screen.addCall(1, S::Incoming, QStringLiteral("Bob Smith"), bob, true);
    } else if (name == QLatin1String("calls-stacked")) {
        screen.addCall(1, S::Calling, QStringLiteral("Bob Smith"), bob, false);
        screen.addCall(2, S::Incoming, QStringLiteral("Carol Jones"), carol, false);
    } else {
        screen.addCall(1, S::Calling, QStringLiteral("Bob Smith"), bob, false);
        screen.callStateChanged(1, S::Active, 200);
        screen.callForId(1)->setTicks(5 * 83);
        screen.setMessagesPosibility(calling::MessagesPossibility::TextAndAttachments, 1);
        if (name == QLatin1String("conference")) {
            screen.addCall(2, S::Calling, QStringLiteral("Carol Jones"), carol, false);
            screen.callStateChanged(1, S::Hold, 200);
            screen.callStateChanged(2, S::Active, 200);
            screen.makeConferenceFromCallID(2);
        }
    }
    settle();
    root->resize(widgets::Environment::keyWindowBounds().size());
    const QImage picture = root->grab().toImage();
    widgets::Environment::setAnimationsEnabled(animated);
    return picture;
}

bool CallScreenScenes::save(const QString& name, const QString& file)
{
    const QImage picture = render(name);
    if (picture.isNull()) {
        LOGE("No call screen %@ to render; known: %@", name, names().join(QStringLiteral(", ")));
        return false;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!picture.save(file)) {
        LOGE("Could not write the screenshot %@", file);
        return false;
    }
    LOGI("Screen %@ written to %@", name, file);
    return true;
}

} // namespace calling_ui
