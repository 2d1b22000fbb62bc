#pragma once
// The row cells of the contact screens: a number row (ContactMobileInfoRowCell), an action row
// with the rate view and the buttons of a number (ContactDefaultRowCell), a label and value row
// (ContactDefaultTextRowCell) and a bar of buttons (ContactActionsRowCell).
#include <QWidget>

class QLabel;
class QPushButton;

namespace contacts_ui {

class CheckRateView;

class PaddableTableCellView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QMargins padding;
};

class ContactMobileInfoRowCell : public PaddableTableCellView {
    Q_OBJECT
public:
    explicit ContactMobileInfoRowCell(QWidget* parent = nullptr);
    QLabel* phoneTypeLabel = nullptr;
    QLabel* phoneNumberLabel = nullptr;
    // The presence dot; hidden for status 6.
    QWidget* platformType = nullptr;
    void setPresenceStatus(int status);
    static inline const char* reuseIdentifier = "ContactMobileInfoRowCell";
};

class ContactDefaultRowCell : public PaddableTableCellView {
    Q_OBJECT
public:
    explicit ContactDefaultRowCell(QWidget* parent = nullptr);
    QLabel* textLabel = nullptr;
    CheckRateView* firstButton = nullptr;
    QPushButton* secondButton = nullptr;
    // The buttons of the number, right to left.
    QWidget* buttons = nullptr;
};

class ContactDefaultTextRowCell : public PaddableTableCellView {
    Q_OBJECT
public:
    explicit ContactDefaultTextRowCell(QWidget* parent = nullptr);
    QLabel* textLabel = nullptr;
    QLabel* valueLabel = nullptr;
};

class ContactActionsRowCell : public PaddableTableCellView {
    Q_OBJECT
public:
    explicit ContactActionsRowCell(QWidget* parent = nullptr);
    QPushButton* firstButton = nullptr;
    QPushButton* secondButton = nullptr;
    QPushButton* thirdButton = nullptr;
    QLabel* textLabel = nullptr;
};

} // namespace contacts_ui
