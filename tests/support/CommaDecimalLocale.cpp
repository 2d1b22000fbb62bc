/*
 * Switches the process's LC_NUMERIC to a locale with a decimal comma and puts the old one back at
 * destruction. The constructor tries installed locales, then compiles one with localedef into a
 * temporary folder and points LOCPATH there. Failure does not throw but leaves a text in error.
 * The locale belongs to the whole process, so nested objects must end in reverse order.
 */
#include "support/CommaDecimalLocale.h"

#include <QFile>
#include <QProcess>

#include <clocale>
#include <cstdlib>

namespace testing_support {

namespace {

// Only the numbers of a locale: what the test needs, compiled in about a second.
constexpr char kDefinition[] = "LC_NUMERIC\n"
                               "decimal_point \",\"\n"
                               "thousands_sep \".\"\n"
                               "grouping 3;3\n"
                               "END LC_NUMERIC\n";

} // namespace

// The name is copied into previous before the first change, because a later setlocale may
// overwrite the returned string.
CommaDecimalLocale::CommaDecimalLocale()
    : previous(std::setlocale(LC_NUMERIC, nullptr))
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) && active())
            return;
    if (!made.isValid()) {
        error = QStringLiteral("no folder for a locale of the test");
        return;
    }
    QFile source(made.filePath(QStringLiteral("comma")));
    if (!source.open(QIODevice::WriteOnly) || source.write(kDefinition) < 0) {
        error = QStringLiteral("cannot write %1").arg(source.fileName());
        return;
    }
    // Flushes the definition, so that localedef reads it whole.
    source.close();
    QProcess localedef;
    // -c: the other categories are missing on purpose.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), made.filePath(QStringLiteral("comma.UTF-8"))});
    if (!localedef.waitForFinished(30000)) {
        error = QStringLiteral("localedef did not run: %1").arg(localedef.errorString());
        return;
    }
    // glibc looks in LOCPATH whenever setlocale loads a locale.
    ::setenv("LOCPATH", QFile::encodeName(made.path()).constData(), 1);
    // Lets the destructor remove LOCPATH only where this object set it.
    ownLocPath = true;
    // The exit code of localedef is not consulted; whether the locale loads and has the comma
    // decides.
    if (!std::setlocale(LC_NUMERIC, "comma.UTF-8") || !active())
        error = QStringLiteral("localedef made no usable locale: %1")
                    .arg(QString::fromLocal8Bit(localedef.readAllStandardError()));
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_NUMERIC, previous.constData());
    if (ownLocPath)
        ::unsetenv("LOCPATH");
}

bool CommaDecimalLocale::active() const
{
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && conv->decimal_point[0] == ',';
}

} // namespace testing_support
