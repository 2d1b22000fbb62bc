#pragma once
// The push payload as the operator's servers send it: "aps" / "alert" / "loc-key" names the kind
// ("ic" incoming call, "mc" missed call, "vn" voicemail, "tm", "vm", "am", "gm" messages, "gc_..."
// group chat), "cl" the parking number of an incoming call, "ci" its Call-ID, "ct" its type
// ("v" video) and "gid" a group chat id. Readers tolerate any shape: a wrong type reads as absent.
#include <QString>
#include <QVariantMap>

namespace connectivity {

struct PushPayload {
    static QString locKey(const QVariantMap& payload);
    // The first "loc-args" element; empty when there is none.
    static QString firstLocArg(const QVariantMap& payload);
    static QString text(const QVariantMap& payload, const QString& key);
    static bool isVideo(const QVariantMap& payload);
    // The top bar page of a push while running: "recent", "voicemail", "messages"; empty: none.
    static QString pageFor(const QString& locKey);
};

} // namespace connectivity
