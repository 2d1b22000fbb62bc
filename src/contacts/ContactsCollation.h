#pragma once
// The localised alphabetic index of the contacts list (ICU's AlphabeticIndex for the current
// locale): section titles, the section of a first letter and the order within a section. Every
// first letter, the empty one included, belongs to exactly one section.
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <memory>

namespace contacts {

class ContactsCollation {
public:
    explicit ContactsCollation(const QString& localeName = QString());
    ~ContactsCollation();
    ContactsCollation(const ContactsCollation&) = delete;
    ContactsCollation& operator=(const ContactsCollation&) = delete;

    // The section titles; the index titles are the same table.
    QStringList sectionTitles() const;
    int sectionForLetter(const QString& letter) const;
    // Negative, zero or positive as in a three-way comparison, by the locale's rules.
    int compare(const QString& a, const QString& b) const;
    // Bytes that order as compare() orders their texts, so a long list sorts on them without the
    // locale's rules per comparison (without the locale's collator, the text's own code points).
    QByteArray sortKey(const QString& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace contacts
