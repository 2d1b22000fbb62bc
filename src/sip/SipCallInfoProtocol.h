#pragma once
// The receiver of a call's statistics: per media index of the call, a dictionary of display
// strings ("media_type_str", "codec", "tx_pt", "rx_pkt", ...), an empty string where a value does
// not apply.
#include <QMap>
#include <QVariantMap>

namespace sip {

using CallStatsMap = QMap<int, QVariantMap>;

class SipCallInfoProtocol {
public:
    virtual ~SipCallInfoProtocol() = default;
    // On the thread that asked, before the request returns.
    virtual void onInfoReady(const CallStatsMap& stats) = 0;
};

} // namespace sip
