#pragma once
// The engine's message channel splits an incoming text into its leading "~[...]" control items
// and the text after them; control items further on stay part of the text.
#include "core/IOLayer.h"

namespace sip {

class SipInMessageParser : public core::InputMessageParser {
public:
    // Ends on every input: each step consumes at least the two characters of "~[".
    std::optional<QStringList> parseInMessage(const QString& message) override;
};

} // namespace sip
