#pragma once
// The Call-ID and last CSeq of each registration binding, kept for the life of the process: a
// registrar knows a client by them (RFC 3261 10.2), so a binding that is dropped and registered
// again after a network change, or whose endpoint is replaced by a restart of the stack, goes
// on with the same Call-ID and the next CSeq rather than looking like a new client.
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace stack {

struct BindingId {
    QString callId; // empty: none kept, the binding makes a new one
    unsigned lastCseq = 0; // the CSeq of the last REGISTER sent with callId
};

class BindingIds {
public:
    // The one table of the process, shared by its endpoints.
    static BindingIds& process();

    // The registrar and identity that name a binding.
    static QString keyOf(const QString& registrarUri, const QString& identity);

    // What the binding of key used last (an empty Call-ID when nothing is kept), held by the
    // caller until it lets go; nothing when another account holds it, as two live registrations
    // of one identity with one registrar must not share a Call-ID.
    std::optional<BindingId> claim(const QString& key);
    // Keeps ids for the next claim of key; only the holder lets go.
    void letGo(const QString& key, const BindingId& ids);

private:
    struct Entry {
        BindingId ids;
        bool held = false;
    };
    mutable std::mutex mutex;
    std::map<QString, Entry> entries;
};

} // namespace stack
