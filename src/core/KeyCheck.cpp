/*
 * Walks all declared keys and collects a line for each one whose provider is absent or of the
 * wrong type. Purposes are looked up among the transformers, other kinds in the registry.
 */
#include "core/KeyCheck.h"

#include "core/Askable.h"
#include "core/ServiceKey.h"
#include "core/Transform.h"

namespace core {

QStringList keysWithoutProvider()
{
    QStringList lines;
    for (const KeyDeclaration& key : KeyBase::declarations()) {
        // The multi-argument arg() fills all places at once, so a "%1" inside a key's text is not
        // replaced.
        const QString name = key.type.isEmpty() ? QStringLiteral("%1 \"%2\"").arg(key.kind, key.text)
                                                : QStringLiteral("%1 \"%2\" (%3)").arg(key.kind, key.text, key.type);
        if (key.kind == QLatin1String("purpose")) {
            if (!Transform::hasTransformer(key.text))
                lines << name + QStringLiteral(": no transformer");
            continue;
        }
        QVariant constant;
        switch (Askable::entryKind(key.text, &constant)) {
        case Askable::EntryKind::kAbsent: lines << name + QStringLiteral(": not registered"); break;
        case Askable::EntryKind::kLive: break;
        case Askable::EntryKind::kConstant:
            // A key without a fits function accepts any constant.
            if (key.fits && !key.fits(constant))
                lines << name + QStringLiteral(": registered with another type");
            break;
        }
    }
    lines.sort();
    lines.removeDuplicates();
    return lines;
}

} // namespace core
