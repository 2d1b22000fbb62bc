#pragma once
// What the calling logic asks of the SIP engine, behind one small interface so that the call
// maker and the call-through service can be driven without a running stack.
#include <QString>
#include <memory>
#include <optional>

class QObject;

namespace calling {

class SipGate {
public:
    virtual ~SipGate() = default;

    // The stack index of the default account; -1 when none.
    virtual int defaultAccId() = 0;
    virtual bool isRegistered(int stackIndex) = 0;
    // The network the account's server is reached over (0 none, 1 Wi-Fi, 2 cellular); nothing
    // when the engine has no such account or cannot reach it.
    virtual std::optional<int> reachability(int uid) = 0;
    // A SIP call to the number, placed through the engine; false when nothing was dialled.
    virtual bool placeCall(const QString& number, bool video, QObject* parentViewController) = 0;

    // The installed gate, else one over the engine in the registry ("sipManager.instance").
    static std::shared_ptr<SipGate> current();
    static void setCurrent(std::shared_ptr<SipGate> gate);
};

} // namespace calling
