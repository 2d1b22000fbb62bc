#pragma once
// What the messaging fuzz targets' process needs once before its first input: an application
// object, and a data root of the run's own for the message and attachment stores.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace messaging_fuzz {

inline void startFuzzProcess()
{
    static QTemporaryDir root;
    static const bool rooted = qputenv("SOFTPHONE_HOME", QFile::encodeName(root.path()));
    static int argc = 1;
    static char name[] = "messaging_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    (void)rooted;
}

} // namespace messaging_fuzz
