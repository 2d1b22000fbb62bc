/*
 * Scans the C++ sources for text keys passed as literals to the localisation helpers and checks
 * that the string table knows each of them. A regular expression finds the calls and literalAt()
 * reads the literals from there. A second test compares the results of the helper and of Qt's
 * translate() for known and unknown keys.
 */
#include "widgets/StringTable.h"
#include "support/TestPaths.h"
#include "widgets/ScreenSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The text of the C++ string literal starting after its opening quote at `at`, with its escapes
// read; `at` ends past the closing quote.
QString literalAt(const QString& text, qsizetype& at)
{
    QString out;
    while (at < text.size() && text[at] != QLatin1Char('"')) {
        if (text[at] == QLatin1Char('\\') && at + 1 < text.size()) {
            const QChar next = text[at + 1];
            // Only \n and \t are turned into control characters; after any other backslash the
            // next character stands for itself, as in \" and \\.
            out += next == QLatin1Char('n') ? QChar('\n') : next == QLatin1Char('t') ? QChar('\t') : next;
            at += 2;
        } else
            out += text[at++];
    }
    // With no closing quote this leaves `at` one past the end of the text, so callers must test
    // the bound before indexing.
    ++at;
    return out;
}

// Every text key written out where the sources hand it to a localisation helper, adjacent
// literals joined as the compiler joins them.
QStringList literalKeysInSources()
{
    // The pattern ends with the opening quote, so the end of a match is where literalAt() must
    // start. Calls that pass a variable do not match.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:localized|localizedOf|translate\("Localizable",)\s*\(?\s*(?:QStringLiteral\(|QLatin1String\()?")re"));
    QStringList keys;
    QDirIterator files(testing_support::sourcePath(QStringLiteral("src")),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(text); match.hasNext();) {
            qsizetype at = match.next().capturedEnd();
            QString key = literalAt(text, at);
            // Only white space, line breaks included, may stand between joined pieces: "ab" "cd"
            // gives the key abcd.
            for (;;) {
                qsizetype next = at;
                while (next < text.size() && text[next].isSpace())
                    ++next;
                if (next >= text.size() || text[next] != QLatin1Char('"'))
                    break;
                at = next + 1;
                key += literalAt(text, at);
            }
            keys << key;
        }
    }
    keys.removeDuplicates();
    return keys;
}

} // namespace

TEST(StringTable, EveryKeyTheSourcesLocalizeHasAText)
{
    const QStringList keys = literalKeysInSources();
    // A scan that found nothing would let the loop below pass without checking a key, so one known
    // key is required first.
    ASSERT_TRUE(keys.contains("OK")) << keys.join(", ").toStdString();
    for (const QString& key : keys)
        EXPECT_TRUE(widgets::StringTable::contains(key)) << key.toStdString();
}

TEST(StringTable, AnswersTheLocalisationHelperAndLeavesOtherKeysAlone)
{
    struct Case {
        const char* key;
        const char* shown;
    };
    const Case cases[] = {
        {"account_title", "Account"},
        {"OK", "OK"},
        {"o", "Open"},
        {"no_such_key_here", "no_such_key_here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widgets::localized(c.key), QString::fromUtf8(c.shown)) << c.key;
        EXPECT_EQ(QCoreApplication::translate("Localizable", c.key), QString::fromUtf8(c.shown)) << c.key;
    }
    // Other contexts keep their own texts.
    EXPECT_EQ(QCoreApplication::translate("DateFormat", "account_title"), QStringLiteral("account_title"));
}
