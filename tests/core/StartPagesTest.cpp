/*
 * Checks the release of memory pages that hold code needed only at program start, using the
 * running test program as its own sample. One part finds the sections in an ELF file and names
 * what is wrong with unreadable ones; the other releases the pages, measures resident memory
 * through /proc and reads the pages back. It relies on Linux interfaces throughout.
 */
#include "core/StartPages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <link.h>
#include <string>
#include <unistd.h>

using core::releaseStartPages;
using core::startOnlySections;

namespace {

// Supplies the start of a genuine executable, so the cut files below have a valid header and fail
// only further on.
QByteArray ownFile(qint64 bytes)
{
    QFile file(QStringLiteral("/proc/self/exe"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.read(bytes);
}

// The resident kB of this program's own file, over all its mappings.
long residentOwnFile()
{
    // readlink adds no terminating zero, hence the cleared buffer and the byte held back.
    char real[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", real, sizeof real - 1);
    EXPECT_GT(length, 0);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool own = false;
    long kB = 0;
    while (std::getline(smaps, line)) {
        // Each mapping is a header line followed by its fields, so an Rss line belongs to the last
        // header seen. A header has a dash inside its address range, before the first space, which
        // field names such as Rss: lack.
        if (line.rfind("Rss:", 0) == 0) {
            if (own)
                kB += std::stol(line.substr(4));
        } else if (const auto space = line.find(' '); space != std::string::npos && line.find('-') < space) {
            // A mapping's first line: its address range, then its file's path last.
            own = line.size() > size_t(length) && line.compare(line.size() - length, length, real) == 0;
        }
    }
    return kB;
}

TEST(StartPages, FindsTheStartOnlySectionsOfThisProgram)
{
    QString error;
    const QList<core::StartSection> sections = startOnlySections(QStringLiteral("/proc/self/exe"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(sections.isEmpty());
    for (const core::StartSection& section : sections)
        EXPECT_GT(section.size, 0u);
}

TEST(StartPages, AnythingButAReadableElfFileHasNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both cut files keep a header that points to a section table near the end of the full
    // program, beyond their own last byte.
    const struct {
        const char* name;
        QByteArray contents;
        const char* error;
    } cases[] = {
        {"empty", {}, "not an ELF file of this machine"},
        {"text", "#!/bin/sh\necho not a program\n", "not an ELF file of this machine"},
        {"header only", ownFile(64), "a section table past the file's end"},
        {"cut short", ownFile(4096), "a section table past the file's end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        file.close();
        QString error;
        EXPECT_TRUE(startOnlySections(file.fileName(), &error).isEmpty());
        EXPECT_EQ(error.toStdString(), c.error);
    }
    QString error;
    EXPECT_TRUE(startOnlySections(dir.filePath(QStringLiteral("missing")), &error).isEmpty());
    // The reason comes from the failed open, so only its presence is checked.
    EXPECT_FALSE(error.isEmpty());
}

int programBias(dl_phdr_info* info, size_t, void* data)
{
    *static_cast<ElfW(Addr)*>(data) = info->dlpi_addr;
    // The main program is reported first, and a non-zero result ends the walk there. Its load bias
    // turns the file's section addresses into addresses in memory.
    return 1;
}

// Reads a byte of every page of the start-only sections, as running them would.
void touchStartPages()
{
    QString error;
    ElfW(Addr) bias = 0;
    dl_iterate_phdr(programBias, &bias);
    const long page = sysconf(_SC_PAGESIZE);
    unsigned sum = 0;
    // The volatile read keeps the compiler from dropping an access whose value nobody needs.
    for (const core::StartSection& section : startOnlySections(QStringLiteral("/proc/self/exe"), &error))
        for (std::uint64_t at = 0; at < section.size; at += std::uint64_t(page))
            sum += *reinterpret_cast<const volatile unsigned char*>(bias + section.address + at);
    EXPECT_TRUE(error.isEmpty());
    (void)sum;
}

TEST(StartPages, GivesTheirPagesBackAndTheProgramRunsOn)
{
    // A first release brings this code and the readings' own in; then the start's pages are read
    // back, as anything running them after all would, and given back again.
    const std::size_t released = releaseStartPages();
    ASSERT_GT(released, 0u);
    touchStartPages();
    const long before = residentOwnFile();
    EXPECT_EQ(releaseStartPages(), released);
    // Half the released size is the margin for other pages coming in meanwhile: with 400 kB
    // released, at least 200 kB must be gone.
    EXPECT_LE(residentOwnFile(), before - long(released / 1024) / 2);
    // The pages are backed by the program file, so touching them loads them again and the count
    // rises.
    touchStartPages();
    EXPECT_GE(residentOwnFile(), before - long(released / 1024) / 2);
}

} // namespace
