// libFuzzer target of the settings importer: every input is a settings file, imported into a
// fresh in-memory store. Built with clang only (the "fuzz" preset); run by scripts/fuzz
// settings-import.
#include "core/Askable.h"
#include "core/Log.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsImporter.h"
#include "settings/SettingsWrapper.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir* folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv); // lives as long as the process
    folder = new QTemporaryDir;
    if (!std::getenv("FUZZ_LOG"))
        core::Log::setLevels(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = folder->filePath(QStringLiteral("settings.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    settings::DefaultsStore::setStandard(std::make_shared<settings::MemoryDefaultsStore>());
    (void)settings::SettingsImporter(path, folder->path()).importIfNeeded();
    settings::SettingsWrapper::reset();
    core::Askable::destroy();
    settings::DefaultsStore::setStandard(nullptr);
    return 0;
}
