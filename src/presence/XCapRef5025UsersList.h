#pragma once
// The contacts import and export of the XCAP users list: every account whose presence handler
// has an XCAP client is a source and a grouped destination; a fetched resource-lists document
// becomes named groups of {URI, display name} items, and an export replaces the document with
// one list per group. Main thread only; nothing is kept between requests.
#include "contacts/ContactV2ForeignIO.h"
#include "presence/XCapRFC5025ClientDelegate.h"

#include <QByteArray>
#include <optional>

struct _xmlNode;

namespace presence {

class XCapRFC5025Client;

class XCapRef5025UsersList : public contacts::ContactV2ForeignIO,
                             public XCapRFC5025ClientDelegate,
                             public std::enable_shared_from_this<XCapRef5025UsersList> {
public:
    void fetch(const QString& sourceId) override;
    void sourcesList(QList<QVariantList>& entries) override;
    void destinationsList(QList<QVariantList>& entries) override;
    void send(const QVariant& items, const QString& destinationId) override;
    contacts::ContactV2ForeignIODelegate* delegate() const override { return owner; }
    void setDelegate(contacts::ContactV2ForeignIODelegate* delegate) override { owner = delegate; }

    void onRemoteUserListFetched(const QVariant& bodyOrError,
                                 const std::shared_ptr<accounts::Member>& account) override;
    void onRemoteUserListSent(bool ok, const std::shared_ptr<accounts::Member>& account) override;

    // An item from an "entry" element, nothing from any other node.
    static std::optional<QStringList> extractContact(_xmlNode* node);
    // Independent of the order of groups and items.
    static quint64 hashFrom(const QVariantMap& groups);
    // The groups of a resource-lists document; nothing (with `error`) for a document that is not
    // well-formed, too large or declares a document type.
    static std::optional<QVariantMap> groupsFrom(const QByteArray& document, QString* error);
    static QString documentFrom(const QVariantMap& groups);

    static constexpr qsizetype maxDocument = 1024 * 1024;

private:
    static std::shared_ptr<accounts::Member> accountFor(const QString& id);
    static std::shared_ptr<XCapRFC5025Client> clientFor(const std::shared_ptr<accounts::Member>& account);
    void listAccounts(QList<QVariantList>& entries, bool destination) const;

    contacts::ContactV2ForeignIODelegate* owner = nullptr;
};

} // namespace presence
