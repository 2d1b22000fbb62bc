#pragma once
// Whole-file writes that survive a full disk and a crash: the new content goes to a temporary
// file in the same folder, is flushed to the disk and renamed over the old file. A write that
// fails at any step leaves the old file as it was.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace platform {

class AtomicFile {
public:
    struct Options {
        // The new file's permission bits (a secret's file: 0600).
        mode_t mode = 0644;
        // A failure is also told to the failure listener (the user): for files the user would
        // miss, not for caches that are made again.
        bool tellUser = false;
    };

    // Replaces `path` with `data` (making its folder when missing). On failure the old file is
    // untouched, no temporary file stays behind and `error` says which step failed and why.
    static bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
    static bool write(const QString& path, const QByteArray& data, QString* error, Options options);

    // `cause` is the system's reason alone, as the user is told it ("No space left on device").
    using FailureListener = std::function<void(const QString& path, const QString& cause)>;
    // Hears each file whose writes started failing, once until a write of it succeeds again (a
    // full disk would otherwise repeat the news on every change). Failures before a listener was
    // there are told to it when it comes. Called on the writing thread.
    static void setFailureListener(FailureListener listener);
};

} // namespace platform
