#pragma once
// One voice message in the lists: the caller's picture and name (or number), the length and
// the start of the message.
#include "widgets/FixedTableViewCell.h"

#include <QDateTime>
#include <QVariantMap>
#include <functional>

class QLabel;
class QToolButton;

namespace widgets {
class ImageView;
}

namespace voicemail_ui {

class VoicemailCellExp : public widgets::FixedTableViewCell {
    Q_OBJECT
public:
    using PictureFinder = std::function<QImage(const QString& number)>;
    explicit VoicemailCellExp(PictureFinder picture = {}, QWidget* parent = nullptr);

    void setVoicemailDict(const QVariantMap& record);
    QVariantMap voicemailDict() const { return record_; }

    // "42s", "1m 01s", "1h 02m 03s".
    static QString durationText(qint64 seconds);
    // "MM/dd/yyyy hh:mm:ss AP" or "yy-MM-dd HH:mm:ss", in GMT; invalid when neither reads it.
    static QDateTime startOf(const QString& text);

    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* durationLabel() const { return durationLabel_; }
    QLabel* dateLabel() const { return dateLabel_; }
    widgets::ImageView* avatarImageView() const { return avatarImageView_; }
    QToolButton* deleteButton() const { return deleteButton_; }
    void setDeletable(bool on);

    static constexpr int kHeight = 56;

signals:
    void deleteTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureFinder picture;
    QVariantMap record_;
    QWidget* roundedView_ = nullptr;
    widgets::ImageView* avatarImageView_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* durationLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QToolButton* deleteButton_ = nullptr;
};

} // namespace voicemail_ui
