#pragma once
// The contacts import screen: the first of the fetched containers, grouped, with a tick per
// entry; Import hands the marked entries to the importer, Drop drops the container, and the next
// container follows. In export mode it shows the local contacts and sends the marked ones.
#include <QtGlobal>

#include "contacts/ContactsImporterDelegate.h"
#include "contacts/ContactsV2IOContainer.h"
#include "widgets/PopupProtocols.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

namespace contacts {
class ContactsImporter;
}

namespace contacts_ui {

class ImportContactsViewController : public QWidget,
                                     public widgets::Wrappable,
                                     public widgets::PopupWrappingViewDelegate {
    Q_OBJECT
public:
    explicit ImportContactsViewController(QWidget* parent = nullptr);
    ~ImportContactsViewController() override;

    // The importer's delegate that feeds this screen; held by the importer weakly.
    std::shared_ptr<contacts::ContactsImporterDelegate> importerDelegate() const { return link; }

    void changeToExportMode(const QVariantList& destination);
    bool exportMode() const { return exporting; }
    void onIncommingContacts(const std::shared_ptr<contacts::ContactsV2IOContainer>& container);
    void onSendFinished(bool success, qint64 accountUid);
    void updateControls();

    void selectAll();
    void selectNone();
    void importPressed();
    void dropPressed();
    // Flips the entry's tick.
    void toggle(int group, int entry);
    void close();

    QList<std::shared_ptr<contacts::ContactsV2IOContainer>> containers() const { return queue; }
    QString title() const;
    QPushButton* importButton() const { return importBtn; }
    QPushButton* dropButton() const { return dropBtn; }
    QListWidget* contentTableView() const { return table; }
    QString shownAlert() const { return alertTitle; }

    widgets::PopupWrappingViewDelegate* wrappDelegate() override { return this; }
    void onPopupWrappingViewCloseButton(QWidget* popup) override;

    // The container of every number of the local contacts, none marked, for the default account.
    static std::shared_ptr<contacts::ContactsV2IOContainer> exportContainer();

private:
    class Link;
    void reload();
    void next();
    std::shared_ptr<contacts::ContactsImporter> importer() const;

    std::shared_ptr<contacts::ContactsImporterDelegate> link;
    QList<std::shared_ptr<contacts::ContactsV2IOContainer>> queue;
    bool exporting = false;
    QVariantList destination;
    QString alertTitle;
    QLabel* titleTextField = nullptr;
    QListWidget* table = nullptr;
    QPushButton* selectAllBtn = nullptr;
    QPushButton* selectNoneBtn = nullptr;
    QPushButton* importBtn = nullptr;
    QPushButton* dropBtn = nullptr;
};

// The importer's sources (import) or destinations (export), one row each.
class ImportContactsSourceViewController : public QWidget {
    Q_OBJECT
public:
    explicit ImportContactsSourceViewController(bool exportDestinations = false, QWidget* parent = nullptr);
    ~ImportContactsSourceViewController() override;

    QList<QVariantList> entries() const { return list; }
    void didSelectRow(int row);
    // The export screen opened for the last chosen destination.
    ImportContactsViewController* exportScreen() const { return opened; }
    QString shownAlert() const { return alertTitle; }

private:
    class Link;
    bool destinations;
    QList<QVariantList> list;
    std::shared_ptr<contacts::ContactsImporterDelegate> link;
    QString alertTitle;
    QListWidget* table = nullptr;
    QPointer<ImportContactsViewController> opened;
};

class ExportContactsSourceViewController : public ImportContactsSourceViewController {
    Q_OBJECT
public:
    explicit ExportContactsSourceViewController(QWidget* parent = nullptr)
        : ImportContactsSourceViewController(true, parent)
    {
    }
};

} // namespace contacts_ui
