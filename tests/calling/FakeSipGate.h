#pragma once
// The SIP engine as the calling logic sees it, without a stack: registration, reachability and
// the calls it was asked to place are plain fields.
#include "calling/SipGate.h"

#include <QList>
#include <QObject>
#include <QPair>

class FakeSipGate : public calling::SipGate {
public:
    int defaultAccId() override { return 0; }
    bool isRegistered(int) override { return registered; }
    std::optional<int> reachability(int) override { return network; }
    bool placeCall(const QString& number, bool video, QObject*) override
    {
        calls.append({number, video});
        return true;
    }

    bool registered = true;
    std::optional<int> network = 1;
    QList<QPair<QString, bool>> calls;
};
