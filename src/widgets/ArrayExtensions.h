#pragma once
// Reversing lists and lists of lists addressed by section and row.
#include <QList>
#include <QVariant>
#include <algorithm>

namespace widgets {

template <class T> QList<T> reversedArray(const QList<T>& list)
{
    QList<T> result(list.crbegin(), list.crend());
    return result;
}

// The element at `row` of the list held at `section`; an invalid value outside the lists.
inline QVariant objectAtIndexPath(const QVariantList& sections, int section, int row)
{
    if (section < 0 || section >= sections.size())
        return {};
    const QVariantList rows = sections[section].toList();
    return row >= 0 && row < rows.size() ? rows[row] : QVariant();
}

// Grows the list of sections up to `index` with empty ones, then appends to that section.
inline void addObjectToSubarrayAtIndex(QVariantList& sections, const QVariant& object, int index)
{
    if (index < 0)
        return;
    while (index >= sections.size())
        sections.append(QVariant(QVariantList()));
    QVariantList rows = sections[index].toList();
    rows.append(object);
    sections[index] = rows;
}

} // namespace widgets
