#pragma once
// One input of the XCAP fuzz target, shared with the ordinary suite's replay of the kept inputs:
// a reply body of the XCAP server, checked as a reply and read as the user's resource lists. The
// lists read must write out and read back, and stay the same once written; false when not.
#include "presence/XCapRef5025UsersList.h"
#include "presence/XCapTransport.h"

namespace presence_fuzz {

inline bool readXCapInput(const QByteArray& body)
{
    using presence::XCapRef5025UsersList;
    QString why;
    (void)presence::xcap::isXmlReply(QStringLiteral("application/resource-lists+xml"), body, &why);
    QString error;
    const std::optional<QVariantMap> groups = XCapRef5025UsersList::groupsFrom(body, &error);
    if (!groups)
        return true;
    // Writing puts a scheme on a bare entry; from then on the lists stay as they are.
    const auto written = XCapRef5025UsersList::groupsFrom(XCapRef5025UsersList::documentFrom(*groups).toUtf8(), &error);
    if (!written)
        return false;
    const auto again = XCapRef5025UsersList::groupsFrom(XCapRef5025UsersList::documentFrom(*written).toUtf8(), &error);
    return again && XCapRef5025UsersList::hashFrom(*again) == XCapRef5025UsersList::hashFrom(*written);
}

} // namespace presence_fuzz
