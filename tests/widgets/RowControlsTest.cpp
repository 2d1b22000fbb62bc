// The buttons drawn inside an item view's rows and over it, read as controls of the list.
#include "widgets/RowControls.h"
#include "support/LoopWaits.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The list's children as a screen reader gets them: role and name, in order.
QStringList children(QListWidget* list)
{
    QStringList found;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        const QAccessible::Role role = child->role();
        found << QStringLiteral("%1 %2").arg(role == QAccessible::ListItem           ? "item"
                                                 : role == QAccessible::EditableText ? "field"
                                                                                     : "button",
                                             child->text(QAccessible::Name));
        if (child->role() != QAccessible::ListItem) {
            EXPECT_EQ(face->indexOfChild(child), i);
        }
    }
    return found;
}

// A list of two rows with a Call button each, a row with a field, and a button of the list's own
// at its edge.
struct RowsWithButtons {
    std::unique_ptr<QListWidget> list = std::make_unique<QListWidget>();
    explicit RowsWithButtons(bool askedBefore)
    {
        list->resize(200, 120);
        if (askedBefore)
            QAccessible::queryAccessibleInterface(list.get());
        widgets::readControlsInRows(list.get());
        for (const char* name : {"Ada", "Bob"}) {
            auto* item = new QListWidgetItem(QString::fromLatin1(name), list.get());
            item->setSizeHint(QSize(200, 40));
            auto* call = new QPushButton(QStringLiteral("Call %1").arg(QLatin1String(name)));
            list->setItemWidget(item, call);
        }
        auto* item = new QListWidgetItem(QStringLiteral("Number"), list.get());
        auto* field = new QLineEdit;
        field->setAccessibleName(QStringLiteral("Number"));
        list->setItemWidget(item, field);
        auto* strip = new QPushButton(QStringLiteral("A"), list.get());
        strip->setGeometry(180, 0, 20, 20);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }
};

TEST(RowControls, TheRowsButtonsFollowTheListsItems)
{
    for (const bool askedBefore : {false, true}) {
        SCOPED_TRACE(askedBefore ? "an interface asked for before" : "none asked for before");
        RowsWithButtons rows(askedBefore);
        EXPECT_EQ(children(rows.list.get()),
                  QStringList({"item Ada", "item Bob", "item Number", "button Call Ada", "button Call Bob",
                               "field Number", "button A"}));
        // The list's own answers stay Qt's: its items' table.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(rows.list.get());
        EXPECT_EQ(face->role(), QAccessible::List);
        ASSERT_NE(face->tableInterface(), nullptr);
        EXPECT_EQ(face->tableInterface()->rowCount(), 3);
        // A button under a point is found there.
        QPushButton* strip = rows.list->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
        const QPoint middle = strip->mapToGlobal(strip->rect().center());
        QAccessibleInterface* at = face->childAt(middle.x(), middle.y());
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->object(), strip);
        // Pressed through its interface, as a screen reader presses it.
        int pressed = 0;
        QObject::connect(strip, &QPushButton::clicked, [&pressed] { ++pressed; });
        at->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed == 1; }, 5000));
    }
}

TEST(RowControls, ARowScrolledAwayOrRemovedTakesItsButtonAlong)
{
    RowsWithButtons rows(false);
    // Forty rows more push Bob's below the list's bottom edge once it scrolls to the end.
    for (int i = 0; i < 40; ++i)
        new QListWidgetItem(QStringLiteral("row %1").arg(i), rows.list.get());
    rows.list->scrollToBottom();
    EXPECT_TRUE(testing_support::drainEvents());
    QStringList shown = children(rows.list.get());
    EXPECT_FALSE(shown.contains("button Call Ada"));
    EXPECT_TRUE(shown.contains("button A"));
    rows.list->scrollToTop();
    EXPECT_TRUE(testing_support::drainEvents());
    delete rows.list->takeItem(0);
    EXPECT_TRUE(testing_support::drainEvents());
    shown = children(rows.list.get());
    EXPECT_FALSE(shown.contains("button Call Ada"));
    EXPECT_TRUE(shown.contains("button Call Bob"));
}

} // namespace
