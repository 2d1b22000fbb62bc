#pragma once
// One row of the recents list: the party's picture, the direction and outcome icon, the name,
// the address with the count of folded calls, the date, the details button and, while editing,
// the delete button.
#include "widgets/FixedTableViewCell.h"

class QLabel;
class QToolButton;

namespace widgets {
class ImageView;
}

namespace history_ui {

class RecentsTableViewCell : public widgets::FixedTableViewCell {
    Q_OBJECT
public:
    explicit RecentsTableViewCell(QWidget* parent = nullptr);

    widgets::ImageView* avatarImageView() const { return avatarImageView_; }
    widgets::ImageView* callImageView() const { return callImageView_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* dateLabel() const { return dateLabel_; }
    QToolButton* accessoryButton() const { return accessoryButton_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    void setDeletable(bool on);

    static constexpr int kHeight = 60;

signals:
    void accessoryTapped();
    void deleteTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCell();

    widgets::ImageView* avatarImageView_ = nullptr;
    widgets::ImageView* callImageView_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QToolButton* accessoryButton_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
};

} // namespace history_ui
