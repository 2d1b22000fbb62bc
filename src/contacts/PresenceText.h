#pragma once
// How a presence text is shown: texts that are JSON objects carry the user's text under "text".
#include <QString>

namespace contacts {

// The one switch for JSON presence texts, on in this build, for lists and headers alike.
bool presenceTextsAreJson();
// The text to show for a received or published presence text.
QString shownPresenceText(const QString& text);

} // namespace contacts
