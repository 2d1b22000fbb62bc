#pragma once
// Addresses as the log may show them: user info, query and fragment are where passwords, tokens
// and device identifiers travel, so they are left out. Every place that logs an address or a
// network error text (Qt's hold the whole request address) goes through these.
#include <QString>
#include <QUrl>

namespace core {

// Scheme, host, port and path.
QString loggableUrl(const QUrl& url);
// The text with every "scheme://..." in it shortened as loggableUrl does; the rest unchanged.
QString loggableText(const QString& text);

} // namespace core
