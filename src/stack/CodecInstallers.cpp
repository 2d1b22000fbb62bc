/*
 * Keeps one mutex-guarded list of named callbacks for the process and runs them against a media
 * engine. Adding and removing edit the list under the lock; a run copies it under the lock and
 * calls the copies afterwards. A change made during a run therefore counts from the next run on.
 */
#include "stack/CodecInstallers.h"

#include <mutex>
#include <utility>
#include <vector>

namespace stack {

namespace {

struct Installers {
    std::mutex mutex;
    std::vector<std::pair<QString, CodecInstaller>> list;
};

Installers& installers()
{
    // Built on first use, so code that registers during static initialisation already finds a
    // usable list.
    static Installers shared;
    return shared;
}

} // namespace

void addCodecInstaller(const QString& name, CodecInstaller installer)
{
    Installers& all = installers();
    std::lock_guard lock(all.mutex);
    for (auto& entry : all.list) {
        if (entry.first == name) {
            entry.second = std::move(installer);
            return;
        }
    }
    all.list.emplace_back(name, std::move(installer));
}

void removeCodecInstaller(const QString& name)
{
    Installers& all = installers();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.list, [&](const auto& entry) { return entry.first == name; });
}

void runCodecInstallers(MediaEngine& engine)
{
    std::vector<std::pair<QString, CodecInstaller>> copy;
    {
        Installers& all = installers();
        std::lock_guard lock(all.mutex);
        copy = all.list;
    }
    // Outside the lock: an installer may add or remove installers for the next engine.
    for (const auto& entry : copy)
        if (entry.second)
            entry.second(engine);
}

} // namespace stack
