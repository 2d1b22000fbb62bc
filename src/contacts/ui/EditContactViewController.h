#pragma once
// The contact editor: works on a copy of the contact (or a new one with one empty number), shows
// names, company, phone numbers, SIP addresses, e-mail and web address, and only on accept asks
// the contacts store to validate and store the result.
#include "contacts/ui/CVCPair.h"

#include "contacts/ContactV2.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace contacts_ui {

class EditContactViewController;

class EditContactViewControllerDelegate {
public:
    virtual ~EditContactViewControllerDelegate() = default;
    virtual void editingDone(EditContactViewController* editor) = 0;
};

class EditContactViewController : public QWidget {
    Q_OBJECT
public:
    explicit EditContactViewController(QWidget* parent = nullptr);

    contacts::ContactRef contact() const { return stored; }
    void setContact(const contacts::ContactRef& contact);
    void setDelegate(EditContactViewControllerDelegate* value) { delegate = value; }
    contacts::ContactRef workCtx() { return ensureLoaded(), work; }
    // The dial pad's number: "gsm:..." or "sip:...", shown in a row of its kind.
    void setCallItemValue(const QString& item);

    QList<CVCPair> tableStructure() { return ensureLoaded(), rows; }
    // Table row k shows entry k-1; row 0 is the company.
    QLineEdit* fieldForRow(int tableRow) const;
    QLineEdit* firstNameField() const { return topTf; }
    QLineEdit* lastNameField() const { return botTf; }

    void onAddPressed(int tag);
    void onDelPressed(const contacts::SubaccountRef& item);
    // Moves the SIP address of entry `from` to the place of entry `to` (entries of the row list);
    // nothing happens unless both are SIP address rows.
    void moveRow(int from, int to);
    void onOkPressed();
    void declineChanges();
    // A picked item: a picture replaces the avatar; a video (no picture) leaves it as it was.
    void imagePicked(const QImage& image, bool isVideo);
    void chooseFile();
    void takePicture();
    QImage avatarImage() const { return avatar; }
    bool avatarUpdate() const { return avatarChanged; }
    QString shownAlert() const { return alertTitle; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureLoaded();
    // Back to the list, or out of the full-screen presentation it was opened in.
    void leave();
    void buildRows();
    void showRows();
    // The rows of the table, each added below the others: a field (with its delete button when
    // deletable), the heading of the numbers of a kind, an entry of the row list.
    std::pair<QLineEdit*, QPushButton*> addFieldRow(const QString& label, const QString& text, bool deletable,
                                                    const QString& name = QString());
    void addHeadingRow(const QString& marker);
    void addEntryRow(int entry, const CVCPair& row);
    void addMoveButtons(QLineEdit* field, int entry);
    void edited(const CVCPair& row, const QString& text);
    void dropHiddenEmptyItems();

    contacts::ContactRef stored;
    contacts::ContactRef work;
    EditContactViewControllerDelegate* delegate = nullptr;
    QList<CVCPair> rows;
    // Each number of the working copy with the stored number it was copied from.
    QHash<const contacts::ContactV2Subaccount*, contacts::SubaccountRef> origins;
    bool addGsmNumber = false;
    bool addSipNumber = false;
    bool loaded = false;
    QImage avatar;
    bool avatarChanged = false;
    QString alertTitle;
    QLabel* avatarView = nullptr;
    QLineEdit* topTf = nullptr;
    QLineEdit* botTf = nullptr;
    QWidget* table = nullptr;
    QVBoxLayout* tableLayout = nullptr;
    QList<QLineEdit*> fields;
};

} // namespace contacts_ui
