#include "contacts/ContactsCollation.h"

#include "core/Log.h"

#include <QLocale>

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
    status = U_ZERO_ERROR;
    impl->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status))
        impl->collator.reset();
    if (impl->index)
        for (int32_t i = 0; i < impl->index->getBucketCount(); ++i)
            impl->titles << fromIcu(impl->index->getBucket(i)->getLabel());
    if (impl->titles.isEmpty())
        impl->titles << QString();
}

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

} // namespace contacts
