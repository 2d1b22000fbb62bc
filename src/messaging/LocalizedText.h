#pragma once
#include <QString>

namespace messaging {

// The text of a localization key from the application's string table; the key itself when the
// table has none.
QString localizedText(const QString& key);

} // namespace messaging
