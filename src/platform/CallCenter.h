#pragma once
// The phone's cellular calls. A desktop has none; a provider (a test, a bridge to a paired phone)
// may give them.
#include <QList>
#include <QString>

#include <functional>

namespace platform {

enum class CellularCallState { Dialing, Incoming, Connected, Disconnected };

struct CellularCall {
    QString callId;
    CellularCallState state = CellularCallState::Disconnected;
};

class CallCenter {
public:
    // The calls as the provider gives them now; none without a provider.
    QList<CellularCall> currentCalls() const;
    // The calls in any state but disconnected.
    int activeCallCount() const;

    // An empty function goes back to none.
    static void setProvider(std::function<QList<CellularCall>()> provider);
};

} // namespace platform
