#pragma once
// One input of the caller-ID replies fuzz target, shared with the ordinary suite's replay of the
// kept inputs: a caller-ID portal reply, read into its object and its "callerId" as the
// call-through route stores it.
#include "calling/CallThroughCallMaker.h"

namespace calling_fuzz {

inline void readCallerIdInput(const QByteArray& input)
{
    QString error;
    if (const auto object = calling::CallThroughCallMaker::portalObjectOf(input, &error))
        (void)object->value(QStringLiteral("callerId")).toVariant().toString();
}

} // namespace calling_fuzz
