#pragma once
// Codecs that modules above the stack bring: every media engine runs the installers as it
// starts, so its codec table is complete before a codec policy or a call reads it.
#include <QString>

#include <functional>

namespace stack {

class MediaEngine;

using CodecInstaller = std::function<void(MediaEngine&)>;

// Process-wide, run in the order added; adding under a name already there replaces that one in
// its place.
void addCodecInstaller(const QString& name, CodecInstaller installer);
void removeCodecInstaller(const QString& name);
void runCodecInstallers(MediaEngine& engine);

} // namespace stack
