/*
 * Keeps two edit-state masks side by side and hands out plain pointers to a content view and two
 * image views, which start out null. The mask setters store a value and do nothing more, so
 * neither one updates the other mask. The editing test is derived from the current mask on each
 * call and has no flag of its own to keep in step.
 */
#pragma once
// The base of the system's table cells: remembers the last two edit states and shows the
// system's own edit-control image ("minus_icon") while editing.
#include <QWidget>

namespace widgets {

class ImageView;

class FixedTableViewCell : public QWidget {
    Q_OBJECT
public:
    // The values are bits that can be combined: isEditing() tests bit 1 alone, so masks 1 and 3
    // count as editing while 2 does not.
    enum StateMask : quint64 { ShowingEditControl = 1, ShowingDeleteConfirmation = 2 };

    explicit FixedTableViewCell(QWidget* parent = nullptr);
    FixedTableViewCell(const QString& reuseIdentifier, QWidget* parent = nullptr);

    QString reuseIdentifier() const { return reuseIdentifier_; }
    QWidget* contentView() const { return contentView_; }
    ImageView* customEditView() const { return customEditView_; }
    ImageView* customDeleteView() const { return customDeleteView_; }
    quint64 currentStateMask() const { return currentStateMask_; }
    void setCurrentStateMask(quint64 mask) { currentStateMask_ = mask; }
    quint64 previousStateMask() const { return previousStateMask_; }
    void setPreviousStateMask(quint64 mask) { previousStateMask_ = mask; }

    void willTransitionToState(quint64 mask);
    void didTransitionToState(quint64 mask);
    bool isEditing() const { return (currentStateMask_ & ShowingEditControl) != 0; }
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void afterInit();

    QString reuseIdentifier_;
    QWidget* contentView_ = nullptr;
    ImageView* customEditView_ = nullptr;
    ImageView* customDeleteView_ = nullptr;
    quint64 currentStateMask_ = 0;
    quint64 previousStateMask_ = 0;
};

} // namespace widgets
