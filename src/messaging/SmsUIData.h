#pragma once
// The display record the conversation screens keep with each message object: made on first
// request and held by the message (its "akUIData"), so it lives exactly as long as the message.
#include <QObject>
#include <QSizeF>
#include <memory>

namespace messaging {

class SmsUIData : public QObject {
    Q_OBJECT
public:
    // Null for a null message.
    static std::shared_ptr<SmsUIData> smsUiDataFor(QObject* message);

    bool selected = false;
    QSizeF cellSize;
    qint64 rowInTable = 0;
};

} // namespace messaging
