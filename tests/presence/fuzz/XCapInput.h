#pragma once
// One input of the XCAP fuzz target, shared with the ordinary suite's replay of the kept inputs:
// a reply body of the XCAP server, checked as a reply and read as the user's resource lists. The
// lists read must write out and read back the same; false when they do not.
#include "presence/XCapRef5025UsersList.h"
#include "presence/XCapTransport.h"

namespace presence_fuzz {

inline bool readXCapInput(const QByteArray& body)
{
    QString why;
    (void)presence::xcap::isXmlReply(QStringLiteral("application/resource-lists+xml"), body, &why);
    QString error;
    const std::optional<QVariantMap> groups = presence::XCapRef5025UsersList::groupsFrom(body, &error);
    if (!groups)
        return true;
    const QByteArray again = presence::XCapRef5025UsersList::documentFrom(*groups).toUtf8();
    const std::optional<QVariantMap> reread = presence::XCapRef5025UsersList::groupsFrom(again, &error);
    return reread
        && presence::XCapRef5025UsersList::hashFrom(*reread) == presence::XCapRef5025UsersList::hashFrom(*groups);
}

} // namespace presence_fuzz
