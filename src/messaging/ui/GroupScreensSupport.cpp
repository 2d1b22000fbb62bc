#include "messaging/ui/GroupScreensSupport.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/Value.h"
#include "messaging/ui/GroupChatScreens.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ScreenStack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace messaging {

std::shared_ptr<GroupChatManager> groupChatManager()
{
    return core::Askable::askFor<GroupChatManager>(kGroupChatManagerKey);
}

qint64 groupChatIdProperty(const QObject* screen)
{
    return screen ? screen->property(kGroupChatIdProperty).toLongLong() : 0;
}

QWidget* makeGroupScreen(const QString& name, qint64 chatId)
{
    QWidget* screen = widgets::ScreenRegistry::make(name);
    if (!screen) {
        LOGE("No screen %@ registered: group %ld not opened", name, chatId);
        return nullptr;
    }
    screen->setProperty(kGroupChatIdProperty, chatId);
    if (auto* target = dynamic_cast<GroupChatScreenTarget*>(screen))
        target->setGroupChat(chatId);
    return screen;
}

void popToRootScreen(QWidget* screen, bool animated)
{
    widgets::ScreenStack* stack = widgets::ScreenStack::of(screen);
    if (!stack)
        return;
    // Bounded: a stack that keeps answering screens cannot hold the loop.
    for (int i = 0; i < 64 && stack->popScreen(animated); ++i) {}
}

QLabel* plainLabel(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void setButtonColor(QAbstractButton* button, const QColor& color)
{
    button->setStyleSheet(QStringLiteral("QPushButton{background: %1; color: white; border: none; padding: 8px;}"
                                         "QPushButton:disabled{background: %2; color: rgba(255,255,255,150);}")
                              .arg(color.name(), color.darker(140).name()));
}

QVariant modelField(const QVariant& item, const char* name)
{
    if (item.typeId() == QMetaType::QVariantMap)
        return item.toMap().value(QLatin1String(name));
    if (const auto object = core::objectOf(item))
        return object->property(name);
    return {};
}

namespace {

QImage roundIcon(int side, const QColor& fill, const QColor& ink, const std::function<void(QPainter&)>& mark)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.alpha() ? Qt::NoPen : QPen(ink, 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    p.setPen(QPen(ink, side / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    mark(p);
    return image;
}

} // namespace

QImage groupScreensImage(const QString& name)
{
    QString bare = name;
    if (bare.endsWith(QLatin1String(".png")))
        bare.chop(4);
    const int s = 22;
    if (bare == QLatin1String("group_chat_enter"))
        return roundIcon(s, QColor(46, 160, 67), Qt::white, [](QPainter& p) {
            p.drawPolyline(
                QPolygonF({QPointF(s * 0.27, s * 0.52), QPointF(s * 0.44, s * 0.70), QPointF(s * 0.75, s * 0.32)}));
        });
    if (bare == QLatin1String("group_chat_waiting"))
        return roundIcon(s, kGroupOrange, Qt::white, [](QPainter& p) {
            p.drawPolyline(
                QPolygonF({QPointF(s * 0.5, s * 0.25), QPointF(s * 0.5, s * 0.5), QPointF(s * 0.7, s * 0.62)}));
        });
    if (bare == QLatin1String("group_chat_left"))
        return roundIcon(s, QColor(150, 150, 150), Qt::white,
                         [](QPainter& p) { p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5)); });
    if (bare == QLatin1String("button_default_white"))
        return roundIcon(28, QColor(102, 102, 102), Qt::white, [](QPainter& p) {
            p.drawPolyline(QPolygonF(
                {QPointF(28 * 0.27, 28 * 0.52), QPointF(28 * 0.44, 28 * 0.70), QPointF(28 * 0.75, 28 * 0.32)}));
        });
    if (bare == QLatin1String("button_defaultNo_white"))
        return roundIcon(28, Qt::transparent, QColor(102, 102, 102), [](QPainter&) {});
    return {};
}

} // namespace messaging
