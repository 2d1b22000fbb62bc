// The voicemail page on the running engine: the server's list arrives from SIPp, and choosing a
// new message calls the voicemail box (SIPp sees the INVITE) and marks it heard on the route.
#include "../VoicemailEngineFixture.h"
#include "accounts/Keys.h"
#include "core/Log.h"
#include "voicemail/ui/VoicemailScreen.h"

#include <QListWidget>

namespace {

using namespace voicemail_test;
using testing_support::Sipp;

class VoicemailScreenSipTest : public VoicemailEngineFixture {};

TEST_F(VoicemailScreenSipTest, ChoosingANewMessagePlaysItAndMarksItHeard)
{
    Sipp voicemailBox(QStringLiteral("invite_486.xml"));
    startPeer(voicemailBox);
    account->setValueForKey(QStringLiteral("sip:vm@127.0.0.1:%1").arg(voicemailBox.port()), "vmNumber");
    account->setValueForKey(1, "vmType");
    // The account is registered under the accounts key and the list source chosen before the page
    // is built, so the page starts with both in place.
    core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
    manager->changeVoicemailTypeTo(2, kUid);
    voicemail_ui::VoicemailScreen page(manager, nullptr);
    page.show();

    Sipp server(QStringLiteral("voicemail_list_server.xml"),
                {QStringLiteral("-s"), QStringLiteral("alice"), QStringLiteral("127.0.0.1:%1").arg(port)});
    trustCommandServer(server.choosePort());
    startPeer(server);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            core::Log::flush();
            // The page learns of the list separately from the log line, so both are waited for;
            // going on with the log line alone could find an empty table.
            return !log.messages().filter(QStringLiteral("taken by nobody")).isEmpty() && page.unreadInfo().size() == 2;
        },
        15000))
        << server.output().toStdString();
    ASSERT_TRUE(page.toggleTableWithType(1));
    ASSERT_EQ(page.tableView()->count(), 2);
    // The list shows the newest first, so row 0 is position 1, the message with the id 17.
    page.didSelectRow(0);
    EXPECT_EQ(voicemailBox.waitFinished(15000), 0) << voicemailBox.output().toStdString();
    EXPECT_TRUE(voicemailBox.output().contains(QStringLiteral("INVITE sip:vmmsg17@")))
        << voicemailBox.output().toStdString();
    // The list server is still running after sending its list and is waited for only now, since
    // the mark reaches it after the selection.
    EXPECT_EQ(server.waitFinished(15000), 0) << server.output().toStdString();
    // These are positions in the kept list: position 0 stays new and position 1 has moved to the
    // old ones.
    EXPECT_EQ(page.unreadInfo(), QList<int>{0});
    EXPECT_EQ(page.oldInfo(), QList<int>{1});
    core::Askable::unregisterKey(accounts::kAccountsAccountsDef);
}

} // namespace
