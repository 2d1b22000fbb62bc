/*
 * Flattens the sectioned contacts source into one list of rows and paints those rows. reload
 * builds the new rows, finds the unchanged run at each end and reports the middle to the view;
 * data then answers from the rows and from a cache that runs parallel to them, one slot per row,
 * filled on first request. pictureArrived overwrites a row's cached picture, so the next paint
 * shows it. The delegate reads what it draws through roles, and its deleteRect serves both the
 * painting and the click test.
 */
#include "contacts/ui/ContactsListModel.h"

#include "contacts/ContactSortName.h"
#include "contacts/ContactsSortedByNameDataSource.h"
#include "contacts/ui/ContactAvatarIdentity.h"
#include "widgets/ScreenSupport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace contacts_ui {

ContactsListModel::ContactsListModel(int tableTag, bool withHeaders, QObject* parent)
    : QAbstractListModel(parent)
    , tag(tableTag)
    , headers(withHeaders)
{
}

// The company is used only when both name parts are empty. The trimmed copy just decides whether
// the row is unnamed; a text that passes is returned with its spaces. No names and the company
// "Bakery" give "Bakery"; no company either gives "No Name" and sets the flag.
QString ContactsListModel::rowName(const contacts::ContactV2& contact, bool* unnamed)
{
    const QString text = !contact.lastName().isEmpty() || !contact.firstName().isEmpty() ? contacts::shownName(contact)
                                                                                         : contact.company();
    const bool none = text.trimmed().isEmpty();
    if (unnamed)
        *unnamed = none;
    return none ? widgets::localized("No Name") : text;
}

// The list is flat, so a valid parent has no children; Qt asks this of a list model.
int ContactsListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows.size()); }

// Fills the slot on the first request and returns a reference into the cache, good until the next
// reload moves or drops slots. The picture stays unset here, as data fetches it when a picture
// role is asked for. The row is not checked: callers pass one that exists.
const ContactsListModel::Shown& ContactsListModel::shown(int row) const
{
    auto& slot = cache[size_t(row)];
    if (!slot) {
        Shown fresh;
        if (const auto& contact = rows[size_t(row)].contact)
            fresh.name = rowName(*contact, &fresh.unnamed);
        slot = std::move(fresh);
    }
    return *slot;
}

QVariant ContactsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const Row& at = rows[size_t(index.row())];
    // These roles hold for headers and contacts alike, so they come before the header branch. A
    // header's path carries row -1.
    switch (role) {
    case PathRole: return QPoint(at.section, at.row);
    case IsHeaderRole: return at.header;
    case DeletableRole: return !at.header && canDelete;
    default: break;
    }
    // A header has no contact, so it must leave here: the cases below dereference at.contact.
    if (at.header)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(at.title) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return shown(index.row()).name;
    case UnnamedRole: return shown(index.row()).unnamed;
    case Qt::DecorationRole:
    case Qt::AccessibleDescriptionRole: {
        // slot refers to the optional itself, so the call to shown fills it in place; before that
        // call it may be empty and must not be dereferenced.
        auto& slot = cache[size_t(index.row())];
        shown(index.row());
        // The call with false decides whether the contact has a picture of its own, the call with
        // true gives the one to draw. Both answers are kept until pictureArrived replaces them or
        // a reload drops the slot.
        if (!slot->picture) {
            slot->ownPicture = !ContactAvatarIdentity::pictureOf(*at.contact, false).isNull();
            slot->picture = ContactAvatarIdentity::pictureOf(*at.contact, true);
        }
        if (role == Qt::DecorationRole)
            return *slot->picture;
        // A screen reader tells a contact with a picture of its own from one with the placeholder.
        return slot->ownPicture ? widgets::localized("Photo") : QString();
    }
    // The pointer is raw and keeps nothing alive: it is good only while a row or someone else
    // holds the contact.
    case ContactRole: return QVariant::fromValue(static_cast<void*>(at.contact.get()));
    default: return {};
    }
}

Qt::ItemFlags ContactsListModel::flags(const QModelIndex& index) const
{
    // Headers get no flags at all, and the page's click handler tests ItemIsSelectable to pass
    // over them.
    if (!index.isValid() || index.row() >= int(rows.size()) || rows[size_t(index.row())].header)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

contacts::ContactRef ContactsListModel::contactAt(int row) const
{
    return row >= 0 && row < int(rows.size()) ? rows[size_t(row)].contact : nullptr;
}

// Headers count as rows but never match. With titles shown and sections of two and three contacts,
// path (1, 0) is row 4: a title, two contacts and a second title come before it.
int ContactsListModel::rowOfPath(int section, int row) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].header && rows[i].section == section && rows[i].row == row)
            return int(i);
    return -1;
}

void ContactsListModel::reload(contacts::ContactsSortedByNameDataSource* source, bool deletable)
{
    // Without a source this stays empty, and the steps below then remove the rows shown.
    std::vector<Row> next;
    if (source) {
        const int sections = source->numberOfSections(tag);
        for (int s = 0; s < sections; ++s) {
            if (headers)
                next.push_back(Row{true, source->titleForHeaderInSection(tag, s), nullptr, s, -1});
            const int count = source->numberOfRows(tag, s);
            for (int r = 0; r < count; ++r)
                next.push_back(Row{false, {}, source->contactForTableView(tag, {s, r}), s, r});
        }
    }
    // The rows before and after the first and last difference stay as they are; a contact's
    // (section, row) moves with every row added above it, so rows compare by what they show and
    // their paths are refreshed in place.
    const auto same = [](const Row& a, const Row& b) {
        return a.header == b.header && a.title == b.title && a.contact == b.contact;
    };
    size_t head = 0;
    while (head < rows.size() && head < next.size() && same(rows[head], next[head]))
        ++head;
    // The tail may not reach into the head, or a row would count twice and the unsigned sizes
    // below would wrap. When A A B becomes A B, head is 1 and tail stops at 1, so oldMiddle is 1,
    // newMiddle is 0 and row 1 goes.
    size_t tail = 0;
    while (tail < rows.size() - head && tail < next.size() - head
           && same(rows[rows.size() - 1 - tail], next[next.size() - 1 - tail]))
        ++tail;
    const size_t oldMiddle = rows.size() - head - tail;
    const size_t newMiddle = next.size() - head - tail;
    // Removal comes first, so the insertion can use the same index, head. rows and cache change
    // together between begin and end, which keeps slot i with row i. The last row given to Qt is
    // inclusive, so an empty run must be skipped.
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        rows.erase(rows.begin() + long(head), rows.begin() + long(head + oldMiddle));
        cache.erase(cache.begin() + long(head), cache.begin() + long(head + oldMiddle));
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        rows.insert(rows.begin() + long(head), next.begin() + long(head), next.begin() + long(head + newMiddle));
        cache.insert(cache.begin() + long(head), newMiddle, std::nullopt);
        endInsertRows();
    }
    // rows and next have the same length by now, so one index serves both.
    for (size_t i = head + newMiddle; i < rows.size(); ++i) {
        rows[i].section = next[i].section;
        rows[i].row = next[i].row;
    }
    // The Delete state is not part of a Row, so the comparison above cannot notice it; a change is
    // announced for the whole list. An empty list has no valid index to announce.
    if (canDelete != deletable) {
        canDelete = deletable;
        if (!rows.empty())
            emit dataChanged(index(0), index(int(rows.size()) - 1), {DeletableRole});
    }
}

void ContactsListModel::pictureArrived(const QImage& image, const QUrl& uid, const QImage& placeholder)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].header || !rows[i].contact || rows[i].contact->uid() != uid)
            continue;
        // The slot may never have been asked for; this fills it before it is dereferenced.
        shown(int(i));
        cache[i]->picture = image.isNull() ? placeholder : image;
        cache[i]->ownPicture = !image.isNull();
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, {Qt::DecorationRole, Qt::AccessibleDescriptionRole});
    }
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(option.rect.width(), index.data(ContactsListModel::IsHeaderRole).toBool() ? headerHeight : rowHeight);
}

// For a row at (0, 0) of 320 by 50, right() is 319, so the button starts at x 243, y 10 and
// measures 70 by 30.
QRect ContactRowDelegate::deleteRect(const QRect& row)
{
    return QRect(row.right() - 76, row.top() + 10, 70, row.height() - 20);
}

void ContactRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect area = option.rect;
    const QPalette& palette = option.palette;
    if (index.data(ContactsListModel::IsHeaderRole).toBool()) {
        painter->fillRect(area, palette.alternateBase());
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(palette.text().color());
        painter->drawText(area.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString());
        // Both ways out restore the painter, since the view goes on to use it for other rows.
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_Selected)
        painter->fillRect(area, palette.highlight());
    const QRect picture(area.left() + 6, area.top() + 3, 44, 44);
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (!image.isNull()) {
        QPainterPath round;
        round.addEllipse(picture);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(round);
        painter->drawImage(picture, image);
        // Without this the name and the button would be cut to the circle as well.
        painter->setClipping(false);
    }
    const bool deletable = index.data(ContactsListModel::DeletableRole).toBool();
    // The picture covers x 6 to 49 of the row and the text starts at 44 + 14 = 58, which leaves 8
    // pixels between them.
    QRect text = area.adjusted(picture.width() + 14, 0, -6, 0);
    if (deletable)
        text.setRight(deleteRect(area).left() - 6);
    QFont font = option.font;
    font.setPixelSize(17);
    font.setItalic(index.data(ContactsListModel::UnnamedRole).toBool());
    painter->setFont(font);
    painter->setPen(option.state & QStyle::State_Selected ? palette.highlightedText().color() : palette.text().color());
    // The width is measured with the font set above, not option.font, because size and slant both
    // change it.
    painter->drawText(
        text, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    if (deletable) {
        const QRect button = deleteRect(area);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(QColor(220, 40, 40));
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(button, 6, 6);
        painter->setPen(Qt::white);
        painter->setFont(option.font);
        painter->drawText(button, Qt::AlignCenter, widgets::localized("Delete"));
    }
    painter->restore();
}

bool ContactRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // The role is tested along with the place, as deleteRect gives a rectangle even for rows that
    // draw no button. A hit is consumed here and does not reach the base class.
    if (event->type() == QEvent::MouseButtonRelease && index.data(ContactsListModel::DeletableRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (deleteRect(option.rect).contains(mouse->position().toPoint())) {
            emit deleteRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace contacts_ui
