#pragma once
// The calls of one recents row: time, date, direction and outcome of each, a button that plays
// the recordings made during a call, and for a party that is no contact the rows that make a new
// contact of the address or add it to an existing one. The profile header, the contact editor,
// the contact picker and the audio player are the screens other subsystems register, each with
// a plain stand-in while none is there.
#include "history/Recent2Call.h"
#include "history/ui/RecentsServices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace history_ui {

class RecentCallController : public QWidget {
    Q_OBJECT
public:
    RecentCallController(const QList<history::Recent2Call>& calls, RecentsServices services, QWidget* parent = nullptr);

    QList<history::Recent2Call> calls() const { return calls_; }
    QString remoteSipUri() const { return remoteSipUri_; }
    bool isExistingContact() const { return isExistingContact_; }
    // The top bar's title: the contact's name, the user part or the address as stored.
    QString title() const;

    QListWidget* detailsTableView() const { return detailsTableView_; }
    QWidget* sphv() const { return sphv_; }
    // The recordings button of the call's row, or null when the call has no recording.
    QWidget* recordingsButton(int callIndex) const;
    QString rowText(int row) const;
    void didSelectRow(int row);

    // The contact editor with a new, not yet stored contact holding the party's SIP item.
    QWidget* createNewContact();
    QWidget* addToExistingContact();
    // The picker's answer: the party's SIP item goes to the contact unless it has it; always false.
    bool contactsViewControllerShouldContinueAfterSelectingContact(const contacts::ContactRef& contact);
    // The player with the call's recordings; null when no player is registered.
    QWidget* buttonRecordingsClicked(int callIndex);
    void onPopupWrappingViewCloseButton();

    QWidget* picker() const { return picker_; }

public slots:
    // A registered picker's "contactPicked(QVariant)" and "pickerCancelled()".
    void onContactPicked(const QVariant& contact);
    void contactsViewControllerDidCancel();

public:
    QWidget* player() const { return player_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildRows();
    QWidget* callRow(const history::Recent2Call& call, int index);
    QWidget* stripeRow(const QString& text, bool arrow);
    void closePicker();

    QList<history::Recent2Call> calls_;
    RecentsServices services;
    QString remoteSipUri_;
    bool isExistingContact_ = false;
    QWidget* sphv_ = nullptr;
    QLabel* headerLabel_ = nullptr;
    QListWidget* detailsTableView_ = nullptr;
    QList<QPointer<QWidget>> recordingButtons_;
    QPointer<QWidget> picker_;
    QPointer<QWidget> player_;
};

} // namespace history_ui
