// The watcher question's alert: its texts, and one answer per question whatever the alert reports.
#include "presence/ui/WatcherQuestionAlert.h"
#include "widgets/SquareAlertView.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// Reports go straight to the alert's delegate instead of through button clicks, so a case can fix
// both the index and the order of the reports.
TEST(WatcherQuestionAlert, BlockIsIndexZeroAllowIndexOneAndClosingDecidesNothing)
{
    struct Case {
        const char* name;
        std::function<void(widgets::SquareAlertView*)> user;
        QStringList heard;
    } cases[] = {
        {"Allow", [](widgets::SquareAlertView* a) { a->delegate()->squareAlertView(a, 1); }, {"allow"}},
        {"Block", [](widgets::SquareAlertView* a) { a->delegate()->squareAlertView(a, 0); }, {"block"}},
        {"Closed", [](widgets::SquareAlertView* a) { a->delegate()->squareAlertViewDissmised(a); }, {"closed"}},
        {"TappedThenClosed",
         [](widgets::SquareAlertView* a) {
             // The tap and the dismissal both arrive here, yet only "allow" is expected: once an
             // answer has gone out, the later dismissal must not run `closed` as well.
             a->delegate()->squareAlertView(a, 1);
             a->delegate()->squareAlertViewDissmised(a);
         },
         {"allow"}},
    };
    for (const Case& c : cases) {
        QStringList heard;
        presence::WatcherQuestion question;
        // The name holds markup on purpose; the title is expected to carry it unchanged, tags
        // included.
        question.watcher = QStringLiteral("<b>carol</b>@example.org");
        question.answer = [&](bool allow) { heard << (allow ? "allow" : "block"); };
        question.closed = [&] { heard << "closed"; };
        auto* alert = presence_ui::WatcherQuestionAlert::alertFor(question);
        EXPECT_EQ(alert->alertTitle(), question.watcher);
        EXPECT_EQ(alert->message(), QStringLiteral("wants to subscribe to see your presence"));
        EXPECT_EQ(alert->buttonTitle(), QStringLiteral("Block"));
        EXPECT_EQ(alert->otherButtonTitles(), QStringList{QStringLiteral("Allow")});
        c.user(alert);
        EXPECT_EQ(heard, c.heard) << c.name;
        // The alert is freed within the same pass, while `heard` and `question`, which its
        // callbacks refer to, still exist.
        delete alert;
    }
}

} // namespace
