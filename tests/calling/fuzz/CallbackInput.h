#pragma once
// One input of the callback replies fuzz target, shared with the ordinary suite's replay of the
// kept inputs: a callback service reply, read as the client reads it (its "response" element,
// the code, the login's GUID and the server's message).
#include "calling/CallbackManager.h"
#include "core/SafeXml.h"

namespace calling_fuzz {

inline void readCallbackInput(const QByteArray& input)
{
    QString error;
    const auto response = calling::CallbackManager::responseOf(input, &error);
    if (!response)
        return;
    (void)calling::CallbackManager::codeOf(&*response);
    if (const core::XmlElement* guid = response->at(QStringLiteral("message/guid")))
        (void)calling::CallbackManager::isUsableGuid(guid->text);
    if (const core::XmlElement* message = response->child(QStringLiteral("message")))
        (void)message->text.size();
}

} // namespace calling_fuzz
