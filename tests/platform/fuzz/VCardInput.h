#pragma once
// One input of the vCard reader's fuzz target, shared with the ordinary suite's replay of the
// kept inputs: the text as a shared contact or an imported file. Every card read writes out and
// reads back as one card; false when it does not.
#include "platform/VCard.h"

namespace platform_fuzz {

inline bool readVCardInput(const QByteArray& input)
{
    const platform::VCard::ParseResult result = platform::VCard::parse(input);
    for (const platform::AddressBookPerson& person : result.people)
        if (platform::VCard::parse(platform::VCard::write(person)).people.size() != 1)
            return false;
    return true;
}

} // namespace platform_fuzz
