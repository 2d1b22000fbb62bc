#pragma once
// Reads the presence of one entity from a presence document (PIDF, RFC 3863) that a NOTIFY
// carried, and reports it to the presence service; RLMI lists (RFC 4662) are accepted without
// being read, as each member's presence comes in a PIDF part of its own. Parsed with libxml2
// without network access, DTD or entity expansion, and with a size limit.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct _xmlNode;

namespace presence {

// The presence of one entity, built per document.
struct CombinedPresene {
    QString uri; // bare address
    QString note;
    int status = 6; // PresenceNone until the document says more
    int accId = -1;
};

class SipXMLParser {
public:
    // What a read document is handed to (PresenceSipPjNotify: the presence manager).
    using Report = std::function<void(const CombinedPresene&)>;
    // "user[@host]" to a bare address; the default is the transformer "sipCore.url.user_domain".
    using UserDomain = std::function<QString(const QString&)>;

    static constexpr qsizetype maxDocument = 256 * 1024;

    explicit SipXMLParser(Report report = {}, UserDomain userDomain = {});

    bool forceAccountDomain() const { return forceDomain; }
    void setForceAccountDomain(bool force) { forceDomain = force; }

    // Parses and reports; errors are logged.
    void unparse(const QByteArray& document, int accountIndex) const;
    // What unparse would report, nothing for a list, another root or a document without an entity.
    std::optional<CombinedPresene> read(const QByteArray& document, int accountIndex) const;

    // The "uri" of each "resource" of an RLMI list document (RFC 4662); empty for anything else.
    static QStringList listResources(const QByteArray& document);

    // The element's qualified name equals name and, with a namespace, the element itself
    // declares exactly that namespace.
    static bool matchElement(const _xmlNode* element, const char* name, const char* namespaceUri);
    QString trimUri(const QString& text) const;

private:
    std::optional<CombinedPresene> parseAsPIDF(_xmlNode* root, int accountIndex) const;

    Report report;
    UserDomain userDomain;
    bool forceDomain = false;
};

} // namespace presence
