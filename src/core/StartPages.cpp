/*
 * Finds the sections of the running program that only its start needs and tells the kernel to drop
 * their pages. The section table is read from the program's file, since it gives link-time
 * addresses by name; the loader's program headers then supply the load bias and the read-only
 * segments. A section is released only for the whole pages it covers inside one such segment.
 */
#include "core/StartPages.h"

#include "core/Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace core {

namespace {

constexpr const char* kStartOnly[] = {".text.startup", ".rela.dyn"};
// Larger section names are no program's.
constexpr std::uint64_t kMaxNames = 1 << 20;

// The size is compared first so that the subtraction cannot wrap. Adding offset and size instead
// could overflow for a corrupt header and let a bad offset pass.
bool readAt(QFile& file, std::uint64_t offset, void* into, std::uint64_t size)
{
    return size <= std::uint64_t(file.size()) && offset <= std::uint64_t(file.size()) - size
        && file.seek(qint64(offset)) && file.read(static_cast<char*>(into), qint64(size)) == qint64(size);
}

QString sectionsOf(QFile& file, QList<StartSection>& found)
{
    ElfW(Ehdr) header{};
    if (!readAt(file, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return QStringLiteral("not an ELF file of this machine");
    // The table is read straight into an array of Shdr, so the entry size must match exactly. The
    // index test also refuses a file with no sections, as 0 >= 0 holds.
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum)
        return QStringLiteral("no section table");
    QList<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(file, header.e_shoff, sections.data(), std::uint64_t(sections.size()) * sizeof(ElfW(Shdr))))
        return QStringLiteral("a section table past the file's end");
    const ElfW(Shdr) names = sections[header.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > kMaxNames)
        return QStringLiteral("no section names");
    QByteArray text(qsizetype(names.sh_size), '\0');
    if (!readAt(file, names.sh_offset, text.data(), names.sh_size))
        return QStringLiteral("section names past the file's end");
    // Forces an end to the last name, so strcmp below stays inside the buffer even when the file's
    // table is unterminated.
    text.back() = '\0';
    for (const ElfW(Shdr) & section : sections) {
        // Skips names outside the table, sections that are not loaded, and those without bytes in
        // the file to be read back from.
        if (section.sh_name >= names.sh_size || !(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS)
            continue;
        for (const char* wanted : kStartOnly)
            if (std::strcmp(text.constData() + section.sh_name, wanted) == 0)
                found.append({section.sh_addr, section.sh_size});
    }
    return {};
}

struct Segments {
    ElfW(Addr) bias = 0;
    QList<StartSection> readOnly; // loaded addresses
};

int mainProgram(dl_phdr_info* info, size_t, void* data)
{
    // The first object the loader lists is the program itself.
    auto* segments = static_cast<Segments*>(data);
    segments->bias = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W))
            segments->readOnly.append({info->dlpi_addr + segment.p_vaddr, segment.p_memsz});
    }
    // A non-zero result stops dl_iterate_phdr, so shared libraries are not visited.
    return 1;
}

// `end` is exclusive, and the range must lie in a single segment; one spanning two adjacent
// segments is refused.
bool within(const QList<StartSection>& segments, std::uint64_t first, std::uint64_t end)
{
    for (const StartSection& segment : segments)
        if (first >= segment.address && end <= segment.address + segment.size)
            return true;
    return false;
}

} // namespace

// `error` must not be null: it is written on success too, as an empty string, and decides whether
// the result is kept.
QList<StartSection> startOnlySections(const QString& path, QString* error)
{
    QList<StartSection> found;
    QFile file(path);
    *error = file.open(QIODevice::ReadOnly) ? sectionsOf(file, found) : file.errorString();
    if (!error->isEmpty())
        found.clear();
    return found;
}

std::size_t releaseStartPages()
{
    QString error;
    const QList<StartSection> sections = startOnlySections(QStringLiteral("/proc/self/exe"), &error);
    if (!error.isEmpty()) {
        LOGE("Start pages: the program's file is not read: %@", error);
        return 0;
    }
    Segments segments;
    dl_iterate_phdr(mainProgram, &segments);
    const std::uint64_t page = std::uint64_t(sysconf(_SC_PAGESIZE));
    std::size_t released = 0;
    for (const StartSection& section : sections) {
        // Whole pages only: the pages at either end may hold code or data still in use. Written
        // pages would lose what was written: only read-only segments qualify.
        const std::uint64_t first = (segments.bias + section.address + page - 1) / page * page;
        // The start is rounded up and the end down. With 4096-byte pages, a section loaded at 4352
        // with 8192 bytes ends at 12544, giving 8192 to 12288: one page.
        const std::uint64_t end = (segments.bias + section.address + section.size) / page * page;
        // A section that covers no whole page has `end` at or below `first`; leaving here also
        // keeps `end - first` from wrapping.
        if (end <= first || !within(segments.readOnly, first, end))
            continue;
        if (madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0) {
            LOGE("Start pages: %@ kB not given back: %@", QString::number((end - first) / 1024),
                 QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        // Counts the address range given back, whether or not its pages were in memory.
        released += end - first;
    }
    return released;
}

} // namespace core
