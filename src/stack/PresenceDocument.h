#pragma once
// Presence documents of the "presence" event: the PIDF (with RPID activities and the OMA
// overriding willingness) we publish and the ones watched entities send us. A document with a
// DTD or an entity reference is refused, so nothing is fetched or expanded.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace stack {

enum class PresenceActivity { None, Away, Busy, OnThePhone };

// What a document says of its entity, after the newest tuple was chosen.
struct PresenceInfo {
    bool open = false;
    PresenceActivity activity = PresenceActivity::None;
    QString note;
    QString contact; // of the chosen tuple, may be empty
    QString entity; // the document's "entity" attribute
};

enum class PresenceBody {
    Document, // a presence document was read
    KeepPrevious, // a list (RLMI) without a document of its own: nothing changes
    Unusable // unknown type or a document that does not parse
};

// A PIDF document for entity (a SIP URI), one tuple with basic open or closed, a person with
// the activity and the note when given, both stamped with the time (so that the newest of several
// publications a server aggregates wins).
QByteArray pidfDocument(const QString& entity, bool open, PresenceActivity activity, const QString& note,
                        const QDateTime& when = QDateTime::currentDateTimeUtc());

// The NOTIFY body of a presence subscription: application/pidf+xml, application/xpidf+xml, or a
// multipart body whose first PIDF part (else its first XPIDF part) is read. info is filled only for Document.
PresenceBody readPresenceBody(const QString& contentType, const QByteArray& body, PresenceInfo* info,
                              QString* error = nullptr);

// The parts of a multipart body, by its boundary parameter (quoted or not); none without one.
struct BodyPart {
    QString contentType;
    QByteArray body;
};
QList<BodyPart> multipartParts(const QString& contentType, const QByteArray& body);
// Whether a Content-Type value names this media type (parameters ignored, any case).
bool isType(const QString& contentType, QLatin1StringView type);

std::optional<PresenceInfo> parsePidf(const QByteArray& document, QString* error = nullptr);
// The older XPIDF ("application/xpidf+xml"): the presentity, and the first open address of its
// atoms with its substatus. Its DTD reference is ignored, never fetched.
std::optional<PresenceInfo> parseXpidf(const QByteArray& document, QString* error = nullptr);

} // namespace stack
