#include "widgets/BottomBar.h"

#include "widgets/KitImages.h"
#include "widgets/ViewTags.h"

#include <QGraphicsOpacityEffect>

namespace widgets {

BottomBar::BottomBar(QWidget* parent)
    : BottomBar(QRect(0, 364, 320, 96), parent)
{
}

BottomBar::BottomBar(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setUp();
}

void BottomBar::setUp()
{
    // Straight from the folder, without the device group.
    setBackground(this, QBrush(KitImages::named(QStringLiteral("lcd_call_bottom.png"))));
    // The bar's alpha applies to what it carries too.
    auto* alpha = new QGraphicsOpacityEffect(this);
    alpha->setOpacity(0.7);
    setGraphicsEffect(alpha);
}

} // namespace widgets
