#pragma once
// Joins the log-in and sign-up screens to the parts above their folder: the generated "account"
// settings screen, the settings screens' country picker and the web view over Qt WebEngine.
namespace app {

class AccountScreensWiring {
public:
    AccountScreensWiring() = delete;
    static void install();
};

} // namespace app
