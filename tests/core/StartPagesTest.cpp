#include "core/StartPages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

using core::releaseStartPages;
using core::startOnlySections;

namespace {

QByteArray ownFile(qint64 bytes)
{
    QFile file(QStringLiteral("/proc/self/exe"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.read(bytes);
}

// The resident kB of this program's own file, over all its mappings.
long residentOwnFile()
{
    char real[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", real, sizeof real - 1);
    EXPECT_GT(length, 0);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool own = false;
    long kB = 0;
    while (std::getline(smaps, line)) {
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
    EXPECT_FALSE(error.isEmpty());
}

TEST(StartPages, GivesTheirPagesBackAndTheProgramRunsOn)
{
    const long before = residentOwnFile();
    const std::size_t released = releaseStartPages();
    EXPECT_GT(released, 0u);
    EXPECT_LT(residentOwnFile(), before);
    // Run again (the start's code read back from the file, should anything call it) and still whole.
    EXPECT_EQ(releaseStartPages(), released);
    QString error;
    EXPECT_FALSE(startOnlySections(QStringLiteral("/proc/self/exe"), &error).isEmpty());
}

} // namespace
