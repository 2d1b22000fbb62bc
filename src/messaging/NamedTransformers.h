#pragma once
// Conversions the messaging and contact screens ask for by purpose: "sms.toCtxV2" (the contact
// of a conversation's peer), the pieces of a message text for "txtTransf.label" and
// "txtTransf.rich", and the escaper of location messages.
#include "core/IOLayer.h"
#include "core/Transformer.h"

#include <QSet>
#include <QStringList>

namespace messaging {

inline const QString kSmsToContact = QStringLiteral("sms.toCtxV2");

class SmsOwnerToContactV2Transformer : public core::Transformer {
public:
    static void registerAsTransformer();
    static void unregisterAsTransformer();
    QVariant transform(const QVariant& value, const QString& purpose) override { return transform(value, purpose, {}); }
    // The peer (an object or dictionary with "encodedFromTo") to its contact, or the contact's
    // parent when it is a sub-contact; nothing when no contact matches.
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;
};

// A message text cut for display: label pieces (a link when the text begins "http:" or "www."),
// and emoticon codes in braces as image pieces.
struct TextPiece {
    enum Kind { Label, Image };
    Kind kind = Label;
    QString text;
    bool link = false;
    bool operator==(const TextPiece&) const = default;
};

class TextTransformer {
public:
    static TextPiece convertToLabel(const QString& text);
    // Ends on every text and keeps every character: a "}" before the first "{" stays in a label.
    static QList<TextPiece> convertToRich(const QString& text, const QSet<QString>& emoticonCodes);
};

// Location messages keep their first 9 and last 2 characters; what lies between goes as Base64
// of its UTF-8 bytes. Shorter texts pass unchanged.
class ShareLocationBase64Escaper : public core::IOOutModule {
public:
    QVariant processOut(const QVariant& message, QVariantMap& context) override;
};

} // namespace messaging
