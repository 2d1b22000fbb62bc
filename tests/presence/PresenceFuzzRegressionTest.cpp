// Inputs kept for the presence readers' fuzz targets (tests/presence/fuzz/*/regressions/):
// hostile documents that must be refused or read within bounds.
#include "presence/PresenceSipPjNotify.h"
#include "presence/SipXMLParser.h"
#include "presence/fuzz/XCapInput.h"
#include "stack/PresenceDocument.h"
#include "stack/WatcherInfo.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

// A kept input holds the content type on its first line and the body after it. Without a newline
// indexOf gives -1, so the body starts at 0 and is the whole input.
std::pair<QString, QByteArray> split(const QByteArray& input)
{
    const qsizetype newline = input.indexOf('\n');
    return {QString::fromUtf8(input.left(newline)).trimmed(), input.mid(newline + 1)};
}

TEST(PresenceFuzzRegressions, DocumentsAreRefusedOrReadWithinBounds)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/presence/fuzz/document/regressions"));
    // With no inputs the loop would pass without having tested anything.
    ASSERT_FALSE(inputs.isEmpty());
    const presence::SipXMLParser parser({}, [](const QString& user) { return user; });
    for (const auto& [name, bytes] : inputs) {
        const auto [type, body] = split(bytes);
        for (const QString& document : presence::PresenceSipPjNotify::documentsOf(type, QString::fromUtf8(body))) {
            const auto read = parser.read(document.toUtf8(), 0);
            // Refusing the document is fine; if it is read, the note has to stay below 1024
            // characters.
            EXPECT_TRUE(!read || read->note.size() < 1024) << name.toStdString();
        }
        stack::PresenceInfo info;
        // KeepPrevious and Unusable both pass here. Only a full document would be wrong for these
        // inputs.
        EXPECT_NE(stack::readPresenceBody(type, body, &info), stack::PresenceBody::Document) << name.toStdString();
    }
}

TEST(PresenceFuzzRegressions, WatcherListsStayBounded)
{
    const auto inputs = testing_support::keptInputs(QStringLiteral("tests/presence/fuzz/winfo/regressions"));
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& [name, bytes] : inputs) {
        const auto [type, body] = split(bytes);
        const auto list = stack::readWatcherInfoBody(type, body);
        if (list) {
            EXPECT_LE(list->watchers.size(), stack::WatcherList::maxWatchers) << name.toStdString();
            // The text "root:" is typical of a password file, so finding it in a URI would mean
            // that an external entity had been expanded into the list.
            for (const stack::Watcher& w : list->watchers)
                EXPECT_FALSE(w.uri.contains(QLatin1String("root:"))) << name.toStdString();
        }
    }
}

} // namespace

// The XCAP target's seeds and kept inputs (tests/presence/fuzz/xcap/): lists read back the same.
TEST(PresenceFuzzRegressions, ResourceListsOfTheXCapTargetReadBack)
{
    testing_support::replayFuzzTargets({{"tests/presence/fuzz/xcap", &presence_fuzz::readXCapInput}});
}
