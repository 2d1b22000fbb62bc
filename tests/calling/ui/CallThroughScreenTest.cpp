// The call-through settings pages: the switch, choosing a server or user number in the form the
// dialler reads, adding and deleting user numbers, and an update that merges new numbers.
#include "calling/ui/CallThroughScreen.h"
#include "../CallingFixture.h"
#include "calling/AccessNumbers.h"
#include "calling/CallThroughCallMaker.h"
#include "platform/Paths.h"
#include "support/LoopWaits.h"
#include "support/OperatorHttpServer.h"
#include "widgets/ShellEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

using calling::AccessNumberObtainer;
using calling_ui::CallThroughItem;
using calling_ui::CallThroughScreen;
using testing_support::CannedAnswer;

namespace {

// Writes the reply as the access number server would send it. The names go in unescaped, so a
// caller that wants a "<" in a name must pass "&lt;". The PIN element holds the literal text "PIN"
// for all entries, which is why the tests look for titles such as "Germany-PIN".
QByteArray dialerList(const QList<QPair<QString, QString>>& numbers)
{
    QByteArray body = "<?xml version=\"1.0\"?><DialerAccessNumbers>";
    for (const auto& n : numbers)
        body += "<AccessNumber><Country>" + n.first.toUtf8() + "</Country><PIN>PIN</PIN><Number>" + n.second.toUtf8()
            + "</Number></AccessNumber>";
    return body + "</DialerAccessNumbers>";
}

} // namespace

class CallThroughScreenTest : public CallingFixture {
protected:
    void SetUp() override
    {
        CallingFixture::SetUp();
        widgets::Environment::setAnimationsEnabled(false);
        // The number lists are files and outlast a test. They are removed here so that the counts
        // expected later, such as 1 user number or 2 server numbers, start from nothing.
        QDir(platform::Paths::library() + "/access_numbers").removeRecursively();
        QFile::remove(AccessNumberObtainer::serverFile());
        QFile::remove(AccessNumberObtainer::userFile());
        // The server has to run before its address is stored for the page to download from. A
        // failed assertion in SetUp also keeps the test body from running without a server.
        ASSERT_TRUE(server.start());
        store->setValue("accessNumbersUrl", server.url("/list.xml"));
    }
    void TearDown() override
    {
        // The animation switch was set through a static call, so the environment is reset here
        // rather than left changed for the tests that follow.
        widgets::Environment::reset();
        CallingFixture::TearDown();
    }
    static void settle() { EXPECT_TRUE(testing_support::drainEvents()); }
    // Finds the first item whose title matches exactly. The index serves as the row for
    // didSelectRow, deleteRow and checkedRows. It is -1 when there is no such title, so tests
    // check it with ASSERT_GE before using it.
    int rowOf(const CallThroughScreen& page, const QString& title)
    {
        for (int i = 0; i < page.items().size(); ++i)
            if (page.items()[i].title == title)
                return i;
        return -1;
    }
    // Runs an update through the page's own row and returns when its result has been taken in. A
    // failed ASSERT leaves this helper but not the test that called it.
    void download(CallThroughScreen& page, const QList<QPair<QString, QString>>& numbers)
    {
        server.setAnswer("/list.xml", CannedAnswer::text(dialerList(numbers)));
        // A test may download twice, so the wait is for one request more than before, not for the
        // first. Waiting for the request also proves that the download began; isDownloading()
        // alone could be false because nothing had started yet.
        const int before = server.requests("/list.xml").size();
        page.didSelectRow(rowOf(page, "Update access numbers"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/list.xml").size() > before; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.obtainer()->isDownloading(); }, 10000));
        settle();
    }

    testing_support::OperatorHttpServer server;
};

TEST_F(CallThroughScreenTest, TheSwitchHidesTheOtherRows)
{
    CallThroughScreen main;
    EXPECT_EQ(main.visibleRows(), 1);
    EXPECT_EQ(main.tableView()->rowCount(), 1);
    auto* toggle = main.tableView()->cellWidget(0, 0)->findChild<QCheckBox*>("switch");
    ASSERT_NE(toggle, nullptr);
    toggle->setChecked(true);
    settle();
    EXPECT_TRUE(settings::SettingsWrapper::valueForKey("useCallThrough").toBool());
    EXPECT_EQ(main.tableView()->rowCount(), 2);
    main.didSelectScreenProxy();
    ASSERT_NE(main.subview(), nullptr);
    // Calls the handler directly with the key and the value, without the check box. The table goes
    // from 2 rows back to the switch row alone.
    main.valueChanged(false, "useCallThrough", true);
    EXPECT_EQ(main.tableView()->rowCount(), 1);
    // The page built with true has no switch row of its own, so with the setting off it shows 0
    // rows where the first page shows 1.
    CallThroughScreen second(true);
    EXPECT_EQ(second.visibleRows(), 0);
}

TEST_F(CallThroughScreenTest, AServerRowIsStoredInTheDiallersFormWithOneCheckMark)
{
    settings::SettingsWrapper::setValue(true, "useCallThrough");
    CallThroughScreen page(true);
    download(page, {{"Germany", "4930"}, {"France", "331"}});
    const int germany = rowOf(page, "Germany-PIN");
    ASSERT_GE(germany, 0);
    page.didSelectRow(germany);
    // A server number is not stored bare: "4930" becomes "1.4930", while a number the user typed,
    // such as "555 1", is stored as it stands.
    EXPECT_EQ(settings::SettingsWrapper::valueForKey(calling::CallThroughCallMaker::accessNumberKey).toString(),
              "1.4930");
    EXPECT_EQ(settings::SettingsWrapper::valueForKey("AccessNumberCountryAndPin").toString(), "Germany-PIN");
    EXPECT_EQ(page.checkedRows(), QList<int>{germany});

    // Reads the stored value back through the dialler, which shows that both sides agree on the
    // form: "1.4930" gives 4930, then PIN 77 and the number 030 follow, with two commas before
    // each.
    calling::CallThroughCallMaker::setPin("77");
    const auto url = calling::CallThroughCallMaker::callThroughUrl("030");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), "tel:4930,,77,,030");
}

TEST_F(CallThroughScreenTest, TheServersCountryNamesShowAsWritten)
{
    settings::SettingsWrapper::setValue(true, "useCallThrough");
    CallThroughScreen page(true);
    download(page,
             {{"&lt;b&gt;x&lt;/b&gt;", "4930"}, {"&lt;img src=x&gt;", "331"}, {"&lt;a href=x&gt;y&lt;/a&gt;", "441"}});
    // The XML reader turns the entities back into characters, so "&lt;b&gt;x&lt;/b&gt;" arrives as
    // the title "<b>x</b>-PIN".
    for (const QString& title :
         {QStringLiteral("<b>x</b>-PIN"), QStringLiteral("<img src=x>-PIN"), QStringLiteral("<a href=x>y</a>-PIN")}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_GE(rowOf(page, title), 0);
        const QLabel* shown = nullptr;
        for (int row = 0; row < page.tableView()->rowCount() && !shown; ++row)
            if (QWidget* cell = page.tableView()->cellWidget(row, 0))
                for (const QLabel* label : cell->findChildren<QLabel*>())
                    if (label->text() == title)
                        shown = label;
        ASSERT_NE(shown, nullptr);
        // Comparing the text is not enough, as text() returns the same string in either format. A
        // QLabel left on its default automatic format would draw such a title as markup.
        EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    }
}

TEST_F(CallThroughScreenTest, UserNumbersAreAddedDeletedAndTheOnlyDeletableRows)
{
    settings::SettingsWrapper::setValue(true, "useCallThrough");
    CallThroughScreen page(true);
    download(page, {{"Germany", "4930"}});
    // An empty number must not be added, and must not even create the file.
    page.valueChanged(QString(), QString(), false);
    EXPECT_FALSE(QFileInfo::exists(AccessNumberObtainer::userFile()));
    page.valueChanged("555 1", QString(), false);
    EXPECT_TRUE(QFileInfo(AccessNumberObtainer::userFile()).fileName() == "access_numbers_user.plist");
    EXPECT_EQ(AccessNumberObtainer::getExistingAccessNumbersFromUser().value_or(QVariantList()).size(), 1);
    EXPECT_EQ(page.customAccessNumbers(), 1);
    const int user = rowOf(page, "555 1");
    ASSERT_GE(user, 0);
    page.didSelectRow(user);
    EXPECT_EQ(settings::SettingsWrapper::valueForKey(calling::CallThroughCallMaker::accessNumberKey).toString(),
              "555 1");
    EXPECT_EQ(page.checkedRows(), QList<int>{user});
    for (int row = 0; row < page.items().size(); ++row)
        EXPECT_EQ(page.canEditRow(row), row == user) << row;
    // A server row cannot be deleted. The index of the user row, found earlier, is used again on
    // the next line and would be stale if a row above it had gone.
    page.deleteRow(rowOf(page, "Germany-PIN"));
    page.deleteRow(user);
    // The fallback holds one element on purpose: a missing list would fail here, so the store must
    // hold a list that is empty.
    EXPECT_TRUE(AccessNumberObtainer::getExistingAccessNumbersFromUser().value_or(QVariantList{1}).isEmpty());
    EXPECT_EQ(page.customAccessNumbers(), 0);
}

TEST_F(CallThroughScreenTest, DeletingAUserNumberThatIsNotStoredIsIgnored)
{
    settings::SettingsWrapper::setValue(true, "useCallThrough");
    CallThroughScreen page(true);
    page.valueChanged("123", QString(), false);
    // Takes the file away behind the page's back, so the page still shows a row whose number is no
    // longer stored.
    QFile::remove(AccessNumberObtainer::userFile());
    EXPECT_NO_THROW(page.deleteRow(rowOf(page, "123")));
}

TEST_F(CallThroughScreenTest, AnUpdateMergesNewNumbers)
{
    settings::SettingsWrapper::setValue(true, "useCallThrough");
    CallThroughScreen page(true);
    download(page, {{"Germany", "4930"}});
    // Germany is in both replies, so the server list must end with 2 entries and not 3.
    download(page, {{"Austria", "431"}, {"Germany", "4930"}});
    EXPECT_GE(rowOf(page, "Germany-PIN"), 0);
    EXPECT_GE(rowOf(page, "Austria-PIN"), 0);
    EXPECT_EQ(AccessNumberObtainer::getExistingAccessNumbersFromServer().value_or(QVariantList()).size(), 2);
}
