#pragma once
// The bubble of a message that carries a file ("~[ATT ..."): the thumbnail or an icon of its
// kind, a progress bar while the file moves, and at most one button: download (received, not
// stored), view (stored) or retry (sent and failed). The buttons report to the delegate.
#include "messaging/ui/ConversationViewCell.h"

#include <QImage>

class QProgressBar;
class QPushButton;

namespace messaging {

class AttachmentCellProtocol {
public:
    virtual ~AttachmentCellProtocol() = default;
    virtual void downloadButtonTapped(const std::shared_ptr<QObject>& message) = 0;
    virtual void viewButtonTapped(const std::shared_ptr<QObject>& message) = 0;
    virtual void retryButtonTapped(const std::shared_ptr<QObject>& message) = 0;
    virtual bool tableViewIsEditing() const { return false; }
    virtual void cellSizeChanged(const std::shared_ptr<QObject>&) {}
};

class ConversationViewAttachmentCell : public ConversationViewCell {
    Q_OBJECT
public:
    enum class Button { None, Download, View, Retry };

    explicit ConversationViewAttachmentCell(const QString& reuseIdentifier = QStringLiteral("Att"),
                                            QWidget* parent = nullptr);

    void setMessage(const std::shared_ptr<QObject>& message) override;
    void setDelegate(AttachmentCellProtocol* delegate) { delegate_ = delegate; }
    AttachmentCellProtocol* delegate() const { return delegate_; }

    static QSizeF calcSize(const QString& text);
    // 64 x 64 with a thumbnail, else 32 x 32.
    static QSizeF thumbSize(const QString& text);
    // The button a message of that direction, transfer state and stored file gets.
    static Button buttonFor(bool incoming, int transferState, bool fileStored, bool outgoingFailed);

    Button shownButton() const { return shown_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QPushButton* viewButton() const { return viewButton_; }
    QPushButton* retryButton() const { return retryButton_; }
    QProgressBar* progress() const { return progress_; }
    QWidget* thumbnailView() const { return thumbnail_; }
    bool viewButtonEnabled() const;
    void setViewButtonEnabled(bool enabled);

protected:
    bool measuresItself() const override { return true; }
    void layoutInMessages() override { layoutMessages(true); }
    void layoutOutMessages() override { layoutMessages(false); }

private:
    void layoutMessages(bool incoming);
    QSizeF instanceThumbSize() const;
    void manageProgress(bool incoming, bool hasButton);

    QWidget* thumbnail_ = nullptr;
    QImage picture_;
    bool hasPicture_ = false;
    QProgressBar* progress_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* viewButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    AttachmentCellProtocol* delegate_ = nullptr;
    Button shown_ = Button::None;
    bool fading_ = false;
};

} // namespace messaging
