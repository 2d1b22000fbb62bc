#pragma once
// The engine's own gate, on a network the test says is Wi-Fi; it notes the numbers it places.
#include "calling/SipGate.h"

#include <QStringList>
#include <memory>

class WifiGate : public calling::SipGate {
public:
    explicit WifiGate(std::shared_ptr<calling::SipGate> real)
        : real(std::move(real))
    {
    }
    int defaultAccId() override { return real->defaultAccId(); }
    bool isRegistered(int index) override { return real->isRegistered(index); }
    std::optional<int> reachability(int) override { return 1; }
    bool placeCall(const QString& number, bool video, QObject* parent) override
    {
        placed << number;
        return real->placeCall(number, video, parent);
    }
    std::shared_ptr<calling::SipGate> real;
    QStringList placed;
};
