#pragma once
// How the first-run screens give the top bar ("dorvoViews.topBar") back to the application's
// pages once the user has an account (or dropped the log-in), and set "loginScreenShowed".
#include <QString>
#include <QStringList>

namespace widgets {
class TopBarControl;
}

namespace operator_ui {

class TopBarHandover {
public:
    TopBarHandover() = delete;

    // The registered top bar, or null.
    static widgets::TopBarControl* topBar();
    // The page of button 1 after a log-in: the first of "topBar.items" when it names exactly four
    // pages, else "dialpad".
    static QString firstPageAfterLogIn();
    // "topBar.itemDefault", 4 when absent or outside 1 to 4.
    static int defaultPageAfterLogIn();

    // Normal pages, the flag set, button 1 the configured first page, the default page reloaded.
    static void afterLogIn();
    // Normal pages, the flag set, button 1 the dial pad, page 4 selected.
    static void toDialpad();
    static void markLogInDone();
};

} // namespace operator_ui
