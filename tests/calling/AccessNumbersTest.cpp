/*
 * Checks the two ways access numbers come from an operator's server, and the user's own list kept
 * beside them. AccessNumberObtainer merges a downloaded list into a property list file and answers
 * its delegate, while CallThroughNumbers turns a similar document into items for a choice list and
 * caches them. A local HTTP server plays the operator: each test sets its answer and the URL in
 * the settings, starts the download and runs the event loop until the delegate or the object's
 * state shows the end. The number files live in one directory of the library path, which is
 * emptied before each test.
 */
#include "calling/AccessNumbers.h"
#include "CallingFixture.h"
#include "core/ProgrammingError.h"
#include "core/SafeXml.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "support/OperatorHttpServer.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using calling::AccessNumberObtainer;
using calling::CallThroughNumbers;
using testing_support::CannedAnswer;

namespace {

QByteArray dialerList(const QList<QPair<QString, QString>>& numbers)
{
    // Texts go in without XML escaping, so countries and numbers passed here must not contain
    // characters such as & or <.
    QByteArray body = "<?xml version=\"1.0\"?><DialerAccessNumbers>";
    for (const auto& n : numbers)
        body += "<AccessNumber><Country>" + n.first.toUtf8() + "</Country><PIN>PIN</PIN><Number>" + n.second.toUtf8()
            + "</Number></AccessNumber>";
    return body + "</DialerAccessNumbers>";
}

class Obtained : public calling::AccessNumberObtainerDelegate {
public:
    void obtainedAccessNumbers(bool changed) override { answers.append(changed); }
    // One entry per callback, so the size tells how many downloads were answered and the last
    // entry whether that one changed the file.
    QList<bool> answers;
};

class Refreshes : public settings::SettingsChooseSourceDelegate {
public:
    void onRefreshStarted(settings::SettingsChooseSource*) override { ++started; }
    void onRefreshFinished(settings::SettingsChooseSource*, const QString& error) override { errors.append(error); }
    int started = 0;
    // One entry per finished refresh; an empty text means it succeeded.
    QStringList errors;
};

} // namespace

class AccessNumbersTest : public CallingFixture {
protected:
    void SetUp() override
    {
        CallingFixture::SetUp();
        // Number files outlive a test process. Left in place, they would make the first download
        // look unchanged and the user's list exist too early.
        QDir(platform::Paths::library() + "/access_numbers").removeRecursively();
        ASSERT_TRUE(server.start());
    }

    testing_support::OperatorHttpServer server;
};

TEST_F(AccessNumbersTest, DownloadsMergeNewNumbersIntoTheServerFile)
{
    store->setValue("accessNumbersUrl", server.url("/list.xml"));
    Obtained obtained;
    AccessNumberObtainer obtainer(&obtained);
    // Round two brings the same numbers in another order and counts as unchanged. Round three
    // drops France and names Austria twice: France stays, 431 is appended once, and the stored
    // order is 4930, 331, 431.
    const struct {
        QList<QPair<QString, QString>> numbers;
        bool changed;
        QStringList stored;
    } rounds[] = {
        {{{"Germany", "4930"}, {"France", "331"}}, true, {"4930", "331"}},
        {{{"France", "331"}, {"Germany", "4930"}}, false, {"4930", "331"}},
        {{{"Austria", "431"}, {"Germany", "4930"}, {"Austria", "431"}}, true, {"4930", "331", "431"}},
    };
    for (const auto& r : rounds) {
        server.setAnswer("/list.xml", CannedAnswer::text(dialerList(r.numbers)));
        // Taken before the download, so an unchanged round can prove that the file was not written
        // again. In the first round there is no file yet, and the time is not compared.
        const QDateTime before = QFileInfo(AccessNumberObtainer::serverFile()).lastModified();
        obtainer.updateAccessNumbersFromServer();
        obtainer.updateAccessNumbersFromServer(); // a second press while it runs starts nothing
        // Counted before the event loop runs: with one earlier answer the wait is for exactly two.
        // An answer given inside the update call itself would already be included, and the wait
        // would run out.
        const int expected = int(obtained.answers.size()) + 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return obtained.answers.size() == expected; }, 10000));
        EXPECT_EQ(obtained.answers.last(), r.changed);
        QStringList stored;
        for (const QVariant& entry :
             AccessNumberObtainer::getExistingAccessNumbersFromServer().value_or(QVariantList()))
            stored.append(entry.toMap().value("Number").toString());
        EXPECT_EQ(stored, r.stored);
        if (!r.changed) {
            EXPECT_EQ(QFileInfo(AccessNumberObtainer::serverFile()).lastModified(), before);
        }
    }
    // Three rounds with two presses each make three requests, not six, which shows that the second
    // press was dropped.
    EXPECT_EQ(server.requests("/list.xml").size(), 3);
    EXPECT_TRUE(QFileInfo(AccessNumberObtainer::serverFile()).fileName() == "access_numbers_server.plist");

    // A failed download changes nothing stored and tells nobody.
    server.setAnswer("/list.xml", CannedAnswer::text("gone", 404));
    obtainer.updateAccessNumbersFromServer();
    // No delegate call comes after a failure, so the end can only be seen from the obtainer's own
    // state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !obtainer.isDownloading(); }, 10000));
    EXPECT_EQ(obtained.answers.size(), 3);
    EXPECT_EQ(AccessNumberObtainer::getExistingAccessNumbersFromServer()->size(), 3);
}

TEST_F(AccessNumbersTest, UserNumbersFile)
{
    // Without a file the result is an empty optional, not an empty list, and deleting from it is a
    // programming error.
    EXPECT_FALSE(AccessNumberObtainer::getExistingAccessNumbersFromUser());
    EXPECT_THROW(AccessNumberObtainer::deleteUserAccesNumber({{"Number", "1"}}), core::ProgrammingError);
    AccessNumberObtainer::addUserAccessNumber({{"Number", "1"}});
    AccessNumberObtainer::addUserAccessNumber({{"Number", "2"}});
    // Number 1 is added twice but deleted once, and only number 2 may remain. The test fixes this
    // outcome, not whether the duplicate is refused on adding or removed on deletion.
    AccessNumberObtainer::addUserAccessNumber({{"Number", "1"}});
    AccessNumberObtainer::deleteUserAccesNumber({{"Number", "1"}});
    const QVariantList left{QVariantMap{{"Number", "2"}}};
    EXPECT_EQ(AccessNumberObtainer::getExistingAccessNumbersFromUser(), left);
    EXPECT_EQ(QFileInfo(AccessNumberObtainer::userFile()).fileName(), "access_numbers_user.plist");
    EXPECT_TRUE(platform::PropertyList::read(AccessNumberObtainer::userFile()).isValid());
}

TEST_F(AccessNumbersTest, ChoiceListFromTheOperatorsDocument)
{
    // Spain has no number and Italy a PIN kind other than ANI or PIN, so both are left out.
    // Malta's unknown extra element does no harm.
    const QByteArray body
        = "<list>"
          "<AccessNumber><Country>Germany</Country><PIN>ANI</PIN><Number>4930</Number></AccessNumber>"
          "<AccessNumber><Country>France</Country><PIN>PIN</PIN><Number>331</Number></AccessNumber>"
          "<AccessNumber><Country>Spain</Country><PIN>PIN</PIN></AccessNumber>"
          "<AccessNumber><Country>Italy</Country><PIN>OTP</PIN><Number>396</Number></AccessNumber>"
          "<AccessNumber><Country>Malta</Country><PIN>ANI</PIN><Number>356</Number><X/></AccessNumber>"
          "</list>";
    server.setAnswer("/ct.xml", CannedAnswer::text(body));
    // This list reads its address from inside the callThrough map, unlike the obtainer, which uses
    // the top-level accessNumbersUrl.
    store->setValue("callThrough", QVariantMap{{"accessNumbersUrl", server.url("/ct.xml")}});
    Refreshes refreshes;
    CallThroughNumbers numbers;
    numbers.setDelegate(&refreshes);
    numbers.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refreshes.errors.isEmpty(); }, 10000));
    EXPECT_EQ(refreshes.started, 1);
    EXPECT_EQ(refreshes.errors, QStringList{QString()});
    QStringList values;
    for (const QVariant& item : numbers.items())
        values.append(item.toMap().value("$_t").toString() + "=" + item.toMap().value("$_i").toString());
    // The digit before the dot carries the PIN kind: ANI becomes 0 and PIN becomes 1, so Germany's
    // 4930 is stored as 0.4930 and France's 331 as 1.331.
    EXPECT_EQ(values, (QStringList{"Germany=0.4930", "France=1.331", "Malta=0.356"}));
    // The temporary object never refreshes, so its three items can only come from what the first
    // one stored.
    EXPECT_EQ(CallThroughNumbers().items().size(), 3) << "cached across instances";

    // A refused document keeps the cached list.
    server.setAnswer("/ct.xml", CannedAnswer::text("<!DOCTYPE list [<!ENTITY a \"b\">]><list>&a;</list>"));
    numbers.refresh();
    // The errors list still holds the first refresh's entry, so the second result is the one that
    // brings it to two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.errors.size() == 2; }, 10000));
    EXPECT_FALSE(refreshes.errors.last().isEmpty());
    EXPECT_EQ(numbers.items().size(), 3);
}
