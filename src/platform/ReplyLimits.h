#pragma once
// Limits of every request to a server: a reply must come within a time and stay within a size,
// or a server that never answers keeps its request open for good and one that answers without end
// fills the memory. A reply over its cap is aborted; its finished signal still comes, with an
// error, and replyOverCap tells the caller why.
#include <QString>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;

namespace platform {

// What a reply of an operator's service may bring: lists and pages are far smaller.
inline constexpr qint64 kDefaultReplyCap = 4 * 1024 * 1024;
inline constexpr int kDefaultTransferTimeoutMs = 30000;

// Sets the request's transfer time-out (no data for that long ends it) unless it has one.
void limitRequest(QNetworkRequest& request, int timeoutMs = kDefaultTransferTimeoutMs);
// Aborts the reply as soon as its announced length or the bytes received pass maxBytes.
void capReply(QNetworkReply* reply, qint64 maxBytes = kDefaultReplyCap);
bool replyOverCap(const QNetworkReply* reply);
// The error: "reply larger than N bytes" for a capped reply, else Qt's text, which holds the whole
// address: logged or shown only through core::loggableText.
QString replyError(const QNetworkReply* reply);

} // namespace platform
