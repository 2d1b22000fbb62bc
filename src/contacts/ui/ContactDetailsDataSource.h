#pragma once
// The table of the contact card: an action section (edit, favourite, share; Back in picker
// mode) and a details section with a block of rows per number, then the e-mail and web
// addresses. It makes every row and carries out every row and button action.
#include "contacts/ui/CVCPair.h"
#include "contacts/ui/EditContactViewController.h"

#include "contacts/ContactV2.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <variant>

class QPushButton;

namespace contacts_ui {

class ContactViewController;

struct RowPath {
    int section = 0;
    int row = 0;
};

// What an action is run by: the selected row, or a button carrying its number's LID as tag.
using ActionSender = std::variant<std::monostate, RowPath, QPushButton*>;

// The presence of a number, as the presence subsystem provides it.
struct ContactPresenceHooks {
    std::function<bool(const contacts::ContactV2Subaccount&)> subscribedToPresence;
    std::function<void(contacts::ContactV2Subaccount&, bool)> setSubscribedToPresence;
    // Status (2 online ... 6 unknown) and text.
    std::function<int(const contacts::ContactV2Subaccount&)> presenceStatus;
    static ContactPresenceHooks& installed();
    static bool subscribed(const contacts::ContactV2Subaccount& item);
    static void subscribe(contacts::ContactV2Subaccount& item, bool on);
};

class ContactDetailsDataSource : public QObject, public EditContactViewControllerDelegate {
    Q_OBJECT
public:
    using Builder = QWidget* (ContactDetailsDataSource::*)(int row, int position);
    using Action = void (ContactDetailsDataSource::*)(const ActionSender& sender);

    ContactDetailsDataSource();

    void buildTableStructure();
    ContactViewController* viewControllerDelegate() const;
    void setViewControllerDelegate(ContactViewController* value);

    QList<QList<CVCPair>> tableStructure() const { return structure; }
    int numberOfSections() const { return int(structure.size()); }
    int numberOfRows(int section) const;
    // A new cell for the row; the caller owns it.
    QWidget* cellForRow(int section, int row);
    void didSelectRow(int section, int row);
    // The LID of a row's number; -1 for rows without one.
    int lidForRow(int section, int row) const;
    contacts::SubaccountRef subAccountForLid(int lid) const { return LIDToSubAccount.value(lid); }
    QList<CVCPair> sipItems(int lid) const { return sipItemsByLID.value(lid); }
    QList<CVCPair> gsmItems(int lid) const { return gsmItemsByLID.value(lid); }
    static int positionFor(int row, int rows);

    // Actions (public for the card's tests and the cells' buttons).
    void actionFreeCall(const ActionSender& sender);
    void actionGSMCall(const ActionSender& sender);
    void actionFreeVideoCall(const ActionSender& sender);
    void actionFreeChatMsg(const ActionSender& sender);
    void actionGSMChat(const ActionSender& sender);
    void actionSubscribe(const ActionSender& sender);
    void actionEmail(const ActionSender& sender);
    void actionOpenWWW(const ActionSender& sender);
    void actionFavoriteCycle(const ActionSender& sender);
    void actionEditCtx(const ActionSender& sender);
    void actionShareCtx(const ActionSender& sender);
    void actionBack(const ActionSender& sender);
    void editingDone(EditContactViewController* editor) override;

    // The address an e-mail or web row opens; empty for one that must not be opened.
    static QUrl mailUrl(const QString& address);
    static QUrl webUrl(const QString& address);
    bool isFavorite() const;

signals:
    void tableChanged();

private:
    void buildSecondSection();
    void buildFirstSection();
    std::optional<CVCPair> extractSenderPair(const ActionSender& sender) const;
    contacts::SubaccountRef numberOf(const ActionSender& sender) const;
    void call(const ActionSender& sender, bool video);
    void chat(const ActionSender& sender, bool sip);
    contacts::ContactRef contact() const;

    QWidget* rowForMobileNo(int row, int position);
    QWidget* rowForCall(int row, int position);
    QWidget* rowForSubscribe(int row, int position);
    QWidget* rowForEmail(int row, int position);
    QWidget* rowForWeb(int row, int position);
    QWidget* rowForEditShareCtx(int row, int position);
    QWidget* rowForBack(int row, int position);
    QWidget* rowForFavorite(int row, int position);

    QHash<QString, Builder> rowBuilders;
    QHash<QString, Action> rowActions;
    QList<QList<CVCPair>> structure;
    QHash<QString, int> callItemToLID;
    QMap<int, contacts::SubaccountRef> LIDToSubAccount;
    QMap<int, QList<CVCPair>> sipItemsByLID;
    QMap<int, QList<CVCPair>> gsmItemsByLID;
    CVCPair current;
    int currentLid = -1;
    QPointer<ContactViewController> card;
};

} // namespace contacts_ui
