#pragma once
// Labels for text that comes from outside: a peer's display name, a presence note, a voicemail
// list, a contact's fields, a server's message. QLabel's automatic format reads a text that
// looks like markup as rich text, so a name such as "<b>x</b>" or "<img src=…>" would style its
// row or load an image; these labels show the characters as they are.
#include <QString>

class QLabel;
class QWidget;

namespace widgets {

QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

// A tool tip that shows text as written: Qt reads a tip that looks like markup as rich text, so
// such a text is escaped into a rich text of its own.
QString plainToolTip(const QString& text);

} // namespace widgets
