#include "messaging/SmsUIData.h"

#include <QVariant>
#include <mutex>

Q_DECLARE_METATYPE(std::shared_ptr<messaging::SmsUIData>)

namespace messaging {

namespace {
const char* const kKey = "akUIData";
std::mutex makeLock;
} // namespace

std::shared_ptr<SmsUIData> SmsUIData::smsUiDataFor(QObject* message)
{
    if (!message)
        return nullptr;
    // Two screens may ask for a new message at once: only one record may be made.
    std::lock_guard guard(makeLock);
    const QVariant held = message->property(kKey);
    if (held.canConvert<std::shared_ptr<SmsUIData>>())
        if (auto data = held.value<std::shared_ptr<SmsUIData>>())
            return data;
    auto data = std::make_shared<SmsUIData>();
    message->setProperty(kKey, QVariant::fromValue(data));
    return data;
}

} // namespace messaging
