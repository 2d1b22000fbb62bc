#pragma once
// The checks every place that starts a call or sends a message runs first; each tells the user
// what is wrong and answers whether to go on.
namespace calling {

class ValidationCenter {
public:
    ValidationCenter() = delete;

    // A default account, and the tunnel's route up when there is a tunnel ("sipManager.net.ctrl").
    static bool defaultAccountExists();
    // The account (its stack index; -1 the default account) is registered; the alert of a NO
    // comes after the caller's current work.
    static bool networkNeededBeforeCall(long long accountIndex);
};

} // namespace calling
