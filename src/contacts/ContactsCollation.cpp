/*
 * Wraps ICU to split contacts into sections by first letter and to order texts by a locale's
 * rules. The constructor builds an index and a collator, and the code copes without either: with
 * no index there is a single untitled section 0, and with no collator comparison falls back to Qt.
 * Section numbers are both ICU bucket numbers and positions in titles, so the two must stay in
 * step.
 */
#include "contacts/ContactsCollation.h"

#include "core/Log.h"

#include <QLocale>

#include <algorithm>

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace contacts {

namespace {
icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
} // namespace

struct ContactsCollation::Impl {
    std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
    std::unique_ptr<icu::Collator> collator;
    QStringList titles;
};

ContactsCollation::ContactsCollation(const QString& localeName)
    : impl(std::make_unique<Impl>())
{
    const QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    const icu::Locale locale(name.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    icu::AlphabeticIndex builder(locale, status);
    if (U_SUCCESS(status))
        impl->index.reset(builder.buildImmutableIndex(status));
    if (U_FAILURE(status) || !impl->index) {
        LOGE("No alphabetic index for the locale %@: %@", name, QString::fromLatin1(u_errorName(status)));
        impl->index.reset();
    }
    // Cleared because ICU functions return at once on a failed status; a missing index must not
    // cost the collator too.
    status = U_ZERO_ERROR;
    impl->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status))
        impl->collator.reset();
    if (impl->index)
        for (int32_t i = 0; i < impl->index->getBucketCount(); ++i)
            impl->titles << fromIcu(impl->index->getBucket(i)->getLabel());
    // Keeps section 0 valid, since sectionForLetter() returns it whenever the index gives no
    // usable answer.
    if (impl->titles.isEmpty())
        impl->titles << QString();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
ContactsCollation::~ContactsCollation() = default;

QStringList ContactsCollation::sectionTitles() const { return impl->titles; }

int ContactsCollation::sectionForLetter(const QString& letter) const
{
    if (!impl->index)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t bucket = impl->index->getBucketIndex(toIcu(letter), status);
    if (U_FAILURE(status) || bucket < 0 || bucket >= impl->titles.size())
        return 0;
    return bucket;
}

int ContactsCollation::compare(const QString& a, const QString& b) const
{
    if (!impl->collator)
        return QString::localeAwareCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = impl->collator->compare(toIcu(a), toIcu(b), status);
    return U_FAILURE(status) ? QString::compare(a, b) : int(result);
}

QByteArray ContactsCollation::sortKey(const QString& text) const
{
    if (!impl->collator)
        return text.toUtf8();
    const icu::UnicodeString icu = toIcu(text);
    QByteArray key(qsizetype(std::max(16, int(text.size()) * 4)), Qt::Uninitialized);
    int32_t length = impl->collator->getSortKey(icu, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // getSortKey() returns the full length needed even when the buffer is too small, so a second
    // call with that size completes the key. A 3-character text starts with max(16, 12) = 16
    // bytes, a 10-character one with 40.
    if (length > key.size()) {
        key.resize(length);
        length = impl->collator->getSortKey(icu, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The key ends in a zero byte that only C's string functions need.
    key.resize(std::max(0, length - 1));
    return key;
}

} // namespace contacts
