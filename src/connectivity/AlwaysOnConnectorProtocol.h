#pragma once
// The contact exporter as the always-online case handler sees it ("aonConnector").
#include <QString>
#include <QVariantList>

namespace connectivity {

class AlwaysOnConnectorProtocol {
public:
    virtual ~AlwaysOnConnectorProtocol() = default;
    // [{"Name": text, "Phones": [integer, ...]}, ...]
    virtual QVariantList getContactsArray() = 0;
    virtual QString getHash() = 0;
};

} // namespace connectivity
