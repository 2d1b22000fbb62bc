#pragma once
// One chat message of a call: a stored message of the message store with the call id of the
// panel it shows on, and whether the user has seen it. Attachment bubbles ask it to download or
// open their content.
#include "calling/InCallMessaging.h"
#include "widgets/PopupProtocols.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

class QWidget;

namespace widgets {
class SmileyPicker;
} // namespace widgets

namespace calling_ui {

class CallViewMessage : public QObject, public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
public:
    // The store (may be null) answers what the stored message holds.
    CallViewMessage(const QVariant& message, int callId, std::shared_ptr<calling::InCallMessaging> store);

    int callId() const { return mCallId; }
    const QVariant& message() const { return mMessage; }
    bool read() const { return mRead; }
    void setRead(bool value) { mRead = value; }
    qint64 uniqueId() const;
    QString text() const;
    QDateTime date() const;
    bool incoming() const;
    bool isAttachment() const;

    // The attachment bubble's buttons, with the message they show.
    void downloadButtonTapped(const QVariant& message);
    void viewButtonTapped(const QVariant& message);
    void retryButtonTapped(const QVariant&) {}

    void showImage(const QImage& picture);
    void showImageWithPath(const QString& path);
    void onPopupWrappingViewCloseButton(QWidget* popup) override;
    QWidget* popup() const { return pwv; }

    // A new bubble for the message; cells are not reused. With the chat's smiley picker its codes
    // show as their pictures and the cell's accessible name says them by name.
    QWidget* generateTableViewCellWithBubbleType(int bubbleType, int width,
                                                 const widgets::SmileyPicker* smileys = nullptr);
    // The bubble's height before the gap under the last bubble of a run.
    int bubbleHeight(int width, const widgets::SmileyPicker* smileys = nullptr) const;

    calling::InCallMessaging* store() const { return mStore.get(); }

private:
    calling::InCallMessageFields fields() const;
    bool sameMessage(const QVariant& other) const;

    int mCallId;
    QVariant mMessage;
    bool mRead = false;
    std::shared_ptr<calling::InCallMessaging> mStore;
    QPointer<QWidget> pwv;
    QPointer<QWidget> prevFirstResponder;
};

} // namespace calling_ui
