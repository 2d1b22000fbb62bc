#pragma once
// The second, always-online registration of a main account: in the table under its stack index
// only (uid -1). It registers only when its configuration asks for it ("shouldRegisterSecondAcc").
#include "sip/SipAccount.h"

namespace sip {

class SubSipAccount : public SipAccount {
    Q_OBJECT
public:
    SubSipAccount(int pjsipAccIndex, const QVariantMap& settings, int mainAccountPjsipAccIndex, int mainAccountUid,
                  bool shouldRegister);

    int mainAccountPjsipAccIndex() const { return mainIndex; }
    int mainAccountUid() const { return mainUid; }
    bool shouldRegister() const { return shouldRegister_; }

    void registerAcc(SIP& engine) override;
    void disableRegisterSession(SIP& engine) override;

private:
    int mainIndex = none;
    int mainUid = none;
    bool shouldRegister_ = false;
};

} // namespace sip
