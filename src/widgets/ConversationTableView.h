#pragma once
// A table that also passes every touch-began (mouse press) to a second receiver, after its own
// handling.
#include <QPointer>
#include <QTableWidget>

namespace widgets {

class ConversationTableView : public QTableWidget {
    Q_OBJECT
public:
    explicit ConversationTableView(QWidget* parent = nullptr);

    // Receives a copy of the press, in the table's viewport coordinates; not owned.
    QObject* toucheDelegate() const { return toucheDelegate_; }
    void setToucheDelegate(QObject* receiver) { toucheDelegate_ = receiver; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QObject> toucheDelegate_;
};

} // namespace widgets
