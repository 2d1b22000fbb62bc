/*
 * Builds the row cells of the contact tables, each constructor laying its child widgets out in one
 * horizontal line. The labels start empty, and the code that creates a cell fills them through its
 * members. Parts that only some rows need start hidden, and a hidden widget takes no room in the
 * layout. The children belong to the cell and are deleted with it.
 */
#include "contacts/ui/ContactRowCells.h"

#include "contacts/ui/CheckRateView.h"
#include "widgets/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace contacts_ui {

namespace {
QLabel* whiteLabel(QWidget* parent, const char* name)
{
    auto* label = widgets::plainLabel({}, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}
} // namespace

ContactMobileInfoRowCell::ContactMobileInfoRowCell(QWidget* parent)
    : PaddableTableCellView(parent)
{
    setObjectName(QString::fromLatin1(reuseIdentifier));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selector matches by object name, so the colour depends on reuseIdentifier having that same
    // text, and it does not spread to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ContactMobileInfoRowCell { background-color: #3a4a5c; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    platformType = new QWidget(this);
    platformType->setObjectName(QStringLiteral("platformType"));
    platformType->setFixedSize(12, 12);
    // Stays hidden until setPresenceStatus gets a status from 2 to 5, so a row that never sets one
    // shows no dot.
    platformType->hide();
    phoneTypeLabel = whiteLabel(this, "phoneTypeLabel");
    phoneNumberLabel = whiteLabel(this, "phoneNumberLabel");
    row->addWidget(platformType);
    row->addWidget(phoneTypeLabel);
    row->addStretch(1);
    row->addWidget(phoneNumberLabel);
}

// Statuses 2 to 5 colour the dot and show it, and 6 hides it. Any other value changes nothing: a 0
// after a 3 leaves the grey dot in place.
void ContactMobileInfoRowCell::setPresenceStatus(int status)
{
    QColor colour;
    switch (status) {
    case 2: colour = QColor(119, 184, 0); break;
    case 3: colour = QColor(107, 107, 107); break;
    case 4: colour = QColor(255, 200, 46); break;
    case 5: colour = QColor(243, 40, 55); break;
    case 6: platformType->hide(); return;
    default: return;
    }
    // The radius is half the fixed 12 pixel size, which makes the square a circle. The colour goes
    // in as hex text, so status 2 gives #77b800.
    platformType->setStyleSheet(
        QStringLiteral("background: %1; border: 1px solid white; border-radius: 6px;").arg(colour.name()));
    platformType->show();
}

ContactDefaultRowCell::ContactDefaultRowCell(QWidget* parent)
    : PaddableTableCellView(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    textLabel = whiteLabel(this, "textLabel");
    firstButton = new CheckRateView(this);
    firstButton->setFixedHeight(40);
    secondButton = new QPushButton(this);
    secondButton->setObjectName(QStringLiteral("secondButton"));
    secondButton->hide();
    buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->setProperty("tag", 99999);
    // Constructing the layout with its parent installs it, so layout() on the next line is not
    // null. The container starts empty, and buttons are added to this layout.
    new QHBoxLayout(buttons);
    buttons->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textLabel);
    row->addWidget(firstButton);
    row->addStretch(1);
    row->addWidget(buttons);
    row->addWidget(secondButton);
}

ContactDefaultTextRowCell::ContactDefaultTextRowCell(QWidget* parent)
    : PaddableTableCellView(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    textLabel = whiteLabel(this, "textLabel");
    valueLabel = whiteLabel(this, "valueLabel");
    row->addWidget(textLabel);
    // The stretch takes the spare width and keeps the value at the right edge whatever the length
    // of the text.
    row->addStretch(1);
    row->addWidget(valueLabel);
}

ContactActionsRowCell::ContactActionsRowCell(QWidget* parent)
    : PaddableTableCellView(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    firstButton = new QPushButton(this);
    firstButton->setObjectName(QStringLiteral("firstButton"));
    secondButton = new QPushButton(this);
    secondButton->setObjectName(QStringLiteral("secondButton"));
    thirdButton = new QPushButton(this);
    thirdButton->setObjectName(QStringLiteral("thirdButton"));
    textLabel = whiteLabel(this, "textLabel");
    textLabel->hide();
    row->addWidget(firstButton);
    row->addWidget(secondButton);
    row->addWidget(thirdButton);
    // While the label is hidden the three buttons share the row's width; once shown, its stretch
    // factor gives it the spare room.
    row->addWidget(textLabel, 1);
}

} // namespace contacts_ui
