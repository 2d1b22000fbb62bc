/*
 * Checks the binary file that holds one account's presence record. It consists of the accepted,
 * denied and watched sets, the last status, its note and a block of extra information, each text
 * or set preceded by its length or count. The helpers build these bytes by hand, so the reader is
 * tested apart from the writer. A record is read when it is created for an address; a file that
 * does not parse is set aside under another name and the record starts empty. Tests that write a
 * file remove it again, because the path depends on the address alone.
 */
#include "presence/PresenceAccount.h"

#include "core/FileHelper.h"
#include "platform/PropertyList.h"
#include "support/LoopWaits.h"
#include "support/SipServers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using presence::PresenceAccount;

// Lowest byte first: 1000 in 4 bytes gives e8 03 00 00. The cast to unsigned makes the shift well
// defined for negative values too, so -1 becomes four ff bytes, which the corrupt cases use.
QByteArray le(qint64 value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char((quint64(value) >> (8 * i)) & 0xff));
    return out;
}

// One text as the file stores it: 4 bytes of length, 8 bytes of encoding number, then the bytes.
// "a@h" takes 4 + 8 + 3 = 15.
QByteArray entry(const QByteArray& text, quint64 encoding = 4)
{
    return le(text.size(), 4) + le(qint64(encoding), 8) + text;
}

// accepted ["a@h"], no denied, watched ["w@h"], status 4, note "out"
QByteArray goodFile()
{
    // 61 bytes in all: first count at 0, "a@h" entry at 4, denied count at 19, watched count at
    // 23, "w@h" entry at 27, status at 42, note length at 50, note at 54, extra length at 57. The
    // corrupt cases cut at these offsets, so a change here shifts them.
    return le(1, 4) + entry("a@h") + le(0, 4) + le(1, 4) + entry("w@h") + le(4, 8) + le(3, 4) + "out" + le(0, 4);
}

TEST(PresenceAccountFile, EmptyRecordIs28BytesAndNamedByEncodedAddress)
{
    const auto record = PresenceAccount::initWithSipUri(QStringLiteral("empty@example.org"));
    // Three counts of 4 bytes, 8 for the status, 4 for the note length and 4 for the extra length
    // make 28.
    EXPECT_EQ(record->encode(), QByteArray(28, '\0'));
    EXPECT_TRUE(PresenceAccount::fileFor(QStringLiteral("empty@example.org"))
                    .endsWith(QStringLiteral("/presence/empty%40example.org")));
    ASSERT_TRUE(record->serialize());
    EXPECT_EQ(QFileInfo(PresenceAccount::fileFor(QStringLiteral("empty@example.org"))).size(), 28);
    record->removeFromStorage();
    EXPECT_FALSE(QFile::exists(PresenceAccount::fileFor(QStringLiteral("empty@example.org"))));
}

TEST(PresenceAccountFile, RoundTripKeepsSetsStatusNoteAndExtra)
{
    const QString address = QStringLiteral("round@example.org");
    {
        const auto record = PresenceAccount::initWithSipUri(address);
        // Held through the changes and the write. Being declared after the record, the locker is
        // destroyed first, so the mutex is released before the record can go.
        QMutexLocker locker(&record->lock());
        record->acceptedSubscriptions() = {QStringLiteral("a@x.org"), QStringLiteral("b@y.org")};
        record->deniedSubscriptions() = {QStringLiteral("c@x.org")};
        record->watchList() = {QStringLiteral("ü@z.org")};
        record->setLastStatus(5);
        record->setLastTextualStatus(QStringLiteral("a|b"));
        record->extraInfo() = {{QStringLiteral("k"), QStringLiteral("v")}};
        ASSERT_TRUE(record->serialize());
    }
    const auto back = PresenceAccount::initWithSipUri(address);
    EXPECT_EQ(back->acceptedSubscriptions(), (QSet<QString>{QStringLiteral("a@x.org"), QStringLiteral("b@y.org")}));
    EXPECT_EQ(back->deniedSubscriptions(), QSet<QString>{QStringLiteral("c@x.org")});
    EXPECT_EQ(back->watchList(), QSet<QString>{QStringLiteral("ü@z.org")});
    EXPECT_EQ(back->lastStatus(), 5);
    EXPECT_EQ(back->lastTextualStatus(), QStringLiteral("a|b"));
    EXPECT_EQ(back->extraInfo().value(QStringLiteral("k")).toString(), QStringLiteral("v"));
    back->removeFromStorage();
}

TEST(PresenceAccountFile, ReadsOtherEncodingsAndSkipsUndecodable)
{
    const auto record = PresenceAccount::initWithSipUri(QStringLiteral("enc@example.org"));
    // Three UTF-16 units are 6 bytes. fromRawData does not copy them, which is fine for a literal
    // that lives as long as the program.
    const QByteArray utf16 = QByteArray::fromRawData(reinterpret_cast<const char*>(u"u@h"), 6);
    // Three entries are announced and two survive: the bytes ff fe are not valid UTF-8. That entry
    // is skipped by its length, so the fields after it are still read from the right place and
    // decoding succeeds.
    const QByteArray bytes = le(3, 4) + entry("ascii@h", 1) + entry(utf16, 10) + entry("\xff\xfe", 4) + le(0, 4)
        + le(0, 4) + le(0, 8) + le(0, 4) + le(0, 4);
    QString error;
    ASSERT_TRUE(record->decode(bytes, &error)) << error.toStdString();
    EXPECT_EQ(record->acceptedSubscriptions(), (QSet<QString>{QStringLiteral("ascii@h"), QStringLiteral("u@h")}));
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct Corrupt {
    const char* name;
    QByteArray bytes;
};

class PresenceAccountCorruption : public testing::TestWithParam<Corrupt> {};

TEST_P(PresenceAccountCorruption, IsRefusedWholeAndLeavesTheRecordEmpty)
{
    const QString address = QStringLiteral("corrupt@example.org");
    // Opening a file for writing does not create its folder, and no record has been saved here
    // that would have done so.
    core::FileHelper::createDirIfNeeded(core::FileHelper::prefferedPath(QStringLiteral("presence"), 1));
    QFile file(PresenceAccount::fileFor(address));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    QStringList told;
    // Has to be set before the record is created, since that is when the file is read. It captures
    // a local list by reference and is therefore cleared right after.
    platform::PropertyList::setSetAsideListener(
        [&](const QString& path, const QString& aside, const QString&) { told << path << aside; });
    const auto record = PresenceAccount::initWithSipUri(address);
    platform::PropertyList::setSetAsideListener(nullptr);
    EXPECT_TRUE(record->acceptedSubscriptions().isEmpty());
    EXPECT_TRUE(record->watchList().isEmpty());
    EXPECT_EQ(record->lastStatus(), 0);
    EXPECT_EQ(record->lastTextualStatus(), QString());
    QString error;
    // Decoding the same bytes directly must fail as well, which ties the refusal to the content
    // and not to the handling of the file.
    EXPECT_FALSE(record->decode(GetParam().bytes, &error));
    // Set aside whole under a dated name, not dropped, and the listener that tells the user heard.
    EXPECT_FALSE(QFile::exists(file.fileName()));
    // One call adds two strings, the old path and the new one, so 2 means the listener was told
    // exactly once.
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0], file.fileName());
    EXPECT_TRUE(QFileInfo(told[1]).fileName().startsWith(QFileInfo(file.fileName()).fileName() + ".corrupt-"))
        << told[1].toStdString();
    QFile aside(told[1]);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), GetParam().bytes);
    aside.remove();
}

// The cuts follow the 61-byte layout. Dropping 12 bytes leaves 49, one short of the end of the
// status; dropping 5 leaves 56 and a note of "ou"; dropping 4 ends right before the extra length.
// In the entry with a negative length, mid(19) goes on behind the first set. The 351-byte entry is
// complete and well formed, and is refused only for passing the limit of 350.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceAccountCorruption,
    testing::Values(
        Corrupt{"CutInCount", goodFile().left(2)}, Corrupt{"CutInEntry", goodFile().left(10)},
        Corrupt{"CutInStatus", goodFile().left(goodFile().size() - 12)},
        Corrupt{"CutInNote", goodFile().left(goodFile().size() - 5)},
        Corrupt{"NoExtraLength", goodFile().left(goodFile().size() - 4)},
        Corrupt{"NegativeCount", le(-1, 4) + goodFile().mid(4)},
        Corrupt{"HugeCount", le(0x7fffffff, 4) + goodFile().mid(4)},
        Corrupt{"EntryLongerThanFile", le(1, 4) + le(1000, 4) + le(4, 8) + "a@h"},
        Corrupt{"NegativeEntryLength", le(1, 4) + le(-5, 4) + le(4, 8) + goodFile().mid(19)},
        Corrupt{"EntryOver350Bytes",
                le(1, 4) + entry(QByteArray(351, 'a')) + le(0, 4) + le(0, 4) + le(0, 8) + le(0, 4) + le(0, 4)},
        Corrupt{"NoteLengthPastEnd", goodFile().left(goodFile().size() - 11) + le(99, 4) + "out" + le(0, 4)},
        Corrupt{"ExtraLengthPastEnd", goodFile().left(goodFile().size() - 4) + le(64, 4)}),
    [](const testing::TestParamInfo<Corrupt>& info) { return info.param.name; });

// The reader's limit of 350 bytes a field holds for the writer too: a longer note or address
// written whole would make the next start lose the whole record.
TEST(PresenceAccountFile, ALongNoteOrAddressKeepsTheRecordReadableAcrossARestart)
{
    const QString address = QStringLiteral("long@example.org");
    const QString longNote = QString(134, QChar(0x20ac)); // 402 bytes of UTF-8
    // 400 letters and "@x.org" make 406 bytes.
    const QString longWatcher = QString(400, QLatin1Char('w')) + QStringLiteral("@x.org");
    {
        const auto record = PresenceAccount::initWithSipUri(address);
        QMutexLocker locker(&record->lock());
        record->acceptedSubscriptions() = {QStringLiteral("a@x.org"), longWatcher};
        record->deniedSubscriptions() = {QStringLiteral("c@x.org")};
        record->watchList() = {QStringLiteral("w@z.org")};
        record->setLastStatus(2);
        record->setLastTextualStatus(longNote);
        ASSERT_TRUE(record->serialize());
    }
    const auto back = PresenceAccount::initWithSipUri(address);
    // An address over the limit is left out entirely, unlike the note, which is shortened: a cut
    // address would be a different one.
    EXPECT_EQ(back->acceptedSubscriptions(), QSet<QString>{QStringLiteral("a@x.org")});
    EXPECT_EQ(back->deniedSubscriptions(), QSet<QString>{QStringLiteral("c@x.org")});
    EXPECT_EQ(back->watchList(), QSet<QString>{QStringLiteral("w@z.org")});
    EXPECT_EQ(back->lastStatus(), 2);
    // Cut between characters: 116 three-byte characters are the most that fit 350 bytes.
    EXPECT_EQ(back->lastTextualStatus(), longNote.left(116));
    back->removeFromStorage();
}

// Proves that the bytes the corrupt cases start from are accepted; otherwise their refusal would
// say nothing about the damage.
TEST(PresenceAccountFile, GoodFileReads)
{
    const auto record = PresenceAccount::initWithSipUri(QStringLiteral("good@example.org"));
    QString error;
    ASSERT_TRUE(record->decode(goodFile(), &error)) << error.toStdString();
    EXPECT_EQ(record->acceptedSubscriptions(), QSet<QString>{QStringLiteral("a@h")});
    EXPECT_EQ(record->watchList(), QSet<QString>{QStringLiteral("w@h")});
    EXPECT_EQ(record->lastStatus(), 4);
    EXPECT_EQ(record->lastTextualStatus(), QStringLiteral("out"));
}

TEST(PresenceAccountFile, DelayedWriteComesOnceAfterTheLastChange)
{
    const QString address = QStringLiteral("lazy@example.org");
    const QString path = PresenceAccount::fileFor(address);
    // A file left by an interrupted run would make the check that nothing is written yet fail.
    QFile::remove(path);
    const auto record = PresenceAccount::initWithSipUri(address);
    record->setLastStatus(2);
    record->lazySerialize();
    record->lazySerialize();
    EXPECT_TRUE(testing_support::drainEvents());
    // Running the events already due does not write the file: the record is still marked as
    // changed, so the write waits for a delay and not just for the next turn of the loop.
    EXPECT_TRUE(record->dirty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(testing_support::waitUntil(
        [&] {
            // The delayed write needs the event loop, so the wait has to process events itself.
            QCoreApplication::processEvents();
            return QFile::exists(path);
        },
        8000));
    EXPECT_FALSE(record->dirty());
    record->removeFromStorage();
}

} // namespace
