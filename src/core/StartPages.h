#pragma once
// Gives back the pages of the program's own file that only its start used: the code run once
// (static initialisers, and what only they and main call, which the compiler keeps in a section
// of its own) and the table of the addresses the loader fixed in the program's data. Once read
// they stay mapped for the whole run, 1.3 MB of it; dropped, they are read again from the file
// should anything run them after all (main's own return, the exit), so nothing can break.
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace core {

struct StartSection {
    std::uint64_t address = 0; // as linked: the program's load bias is added to it
    std::uint64_t size = 0;
};

// The start-only sections of the ELF file at `path`; none, with `error` set, when it is not an
// ELF file of this machine whose sections can be read.
QList<StartSection> startOnlySections(const QString& path, QString* error);

// The bytes of the running program given back (0, with a logged error, when there are none).
// Only pages of its read-only segments are ever dropped.
std::size_t releaseStartPages();

} // namespace core
