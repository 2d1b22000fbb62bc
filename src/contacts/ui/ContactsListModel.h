#pragma once
// The rows of the contacts list as a model: the section titles (main list only) and the contacts
// of the data source, flattened in order. A reload compares the new rows with those shown and
// tells the view only about the run of rows that differs, so one added or removed contact moves
// one row and a long list is never rebuilt for it. One delegate paints every row: no widget per
// contact.
#include "contacts/ContactV2.h"

#include <QAbstractListModel>
#include <QImage>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

namespace contacts {
class ContactsSortedByNameDataSource;
}

namespace contacts_ui {

class ContactsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The row's (section, row) in the data source, as a QPoint.
        PathRole = Qt::UserRole + 1,
        IsHeaderRole,
        ContactRole,
        // True when the row shows the name in italics ("No Name").
        UnnamedRole,
        DeletableRole,
    };

    // `tableTag` is the data source's table: the main list shows its section titles as rows.
    ContactsListModel(int tableTag, bool withHeaders, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Reads the data source again and reports only the rows that changed.
    void reload(contacts::ContactsSortedByNameDataSource* source, bool deletable);
    // The avatar service's announcement for a uid: the rows of that contact show it (or the
    // placeholder when it is empty) without asking the service again.
    void pictureArrived(const QImage& image, const QUrl& uid, const QImage& placeholder);
    contacts::ContactRef contactAt(int row) const;
    // The row showing the (section, row) of the data source, or -1.
    int rowOfPath(int section, int row) const;

    // The text a row shows for a contact: its shown name, else its company, else "No Name".
    static QString rowName(const contacts::ContactV2& contact, bool* unnamed = nullptr);

private:
    struct Row {
        bool header = false;
        QString title;
        contacts::ContactRef contact;
        int section = 0;
        int row = 0;
    };
    struct Shown {
        QString name;
        bool unnamed = false;
        std::optional<QImage> picture;
        bool ownPicture = false;
    };
    const Shown& shown(int row) const;

    int tag;
    bool headers;
    bool canDelete = false;
    std::vector<Row> rows;
    mutable std::vector<std::optional<Shown>> cache;
};

// Paints a section title or a contact row (picture, name) and, while favourites are edited, a
// "Delete" control on the right; a click there asks for the row's removal.
class ContactRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int headerHeight = 30;
    static constexpr int rowHeight = 50;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    static QRect deleteRect(const QRect& row);

signals:
    void deleteRequested(const QModelIndex& index);
};

} // namespace contacts_ui
