/*
 * Asks the user whether a watcher may see their presence and hands the choice back through the
 * question's callbacks. install() registers present() as the presenter; present() shows the alert
 * that alertFor() builds. An Answer hangs on that alert as its delegate and turns a tap or a
 * dismissal into one callback, answer or closed.
 */
#include "presence/ui/WatcherQuestionAlert.h"

#include "core/GuiThread.h"
#include "core/Log.h"
#include "widgets/ScreenSupport.h"
#include "widgets/SquareAlertView.h"
#include "widgets/ViewPresenter.h"

#include <QObject>

namespace presence_ui {

namespace {

// A child of its alert: there for the tap, gone with the alert.
class Answer : public QObject, public widgets::SquareAlertViewDelegate {
public:
    Answer(widgets::SquareAlertView* alert, presence::WatcherQuestion question)
        : QObject(alert)
        , question(std::move(question))
    {
    }
    // Index 1 is Allow; index 0 and anything else count as Block, so answer gets false.
    void squareAlertView(widgets::SquareAlertView*, qint64 index) override { finish(index == 1 ? 1 : 0); }
    void squareAlertViewDissmised(widgets::SquareAlertView*) override { finish(-1); }

private:
    // Once per question, whatever the alert reports after.
    void finish(int choice)
    {
        if (done)
            return;
        // Set before the callback runs, so a further report from the alert during it finds the
        // question settled.
        done = true;
        if (choice < 0) {
            if (question.closed)
                question.closed();
        } else if (question.answer) {
            question.answer(choice == 1);
        }
    }
    presence::WatcherQuestion question;
    bool done = false;
};

} // namespace

void WatcherQuestionAlert::install() { presence::PresenceSubscribeAlert::setPresenter(&present); }

widgets::SquareAlertView* WatcherQuestionAlert::alertFor(const presence::WatcherQuestion& question)
{
    auto* alert = new widgets::SquareAlertView;
    alert->setObjectName(QStringLiteral("watcherQuestion"));
    alert->setAlertTitle(question.watcher);
    alert->setMessage(widgets::localized("wants to subscribe to see your presence"));
    alert->setButtonTitle(widgets::localized("Block"));
    alert->setOtherButtonTitles({widgets::localized("Allow")});
    alert->setIsVertical(false);
    alert->setDelegate(new Answer(alert, question));
    return alert;
}

bool WatcherQuestionAlert::present(const presence::WatcherQuestion& question)
{
    core::assertGuiThread("WatcherQuestionAlert::present");
    // Tested before the alert is built, so none is left over unshown; false tells the caller that
    // nobody was asked.
    if (!widgets::ViewPresenter::fromRegistry()) {
        LOGW("no window to ask about the watcher %@", question.watcher);
        return false;
    }
    alertFor(question)->show();
    return true;
}

} // namespace presence_ui
