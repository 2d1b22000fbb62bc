#pragma once
// The contact card: the contact header over the table of the contact details model; it follows
// the contact and its avatar and leaves when the contact is removed.
#include "contacts/ui/ContactDetailViewControllerProtocol.h"

#include "platform/Composer.h"
#include "widgets/SwingDelegate.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QListWidget;

namespace contacts {
class ContactV2Observer;
}

namespace contacts_ui {

class AvatarChangeFollower;
class ContactDetailsDataSource;

// How the card drives the header it got from the screen registry ("SquareProfileHeaderView"),
// whose class lives in a later folder: the application fills these; unset, the header's dynamic
// properties "headerType", "subscribedNumber" and "avatar" carry the values.
struct ContactHeaderHooks {
    std::function<void(QWidget* header, int type)> setHeaderType;
    std::function<void(QWidget* header, const QString& number)> setSubscribedNumber;
    std::function<void(QWidget* header, const QImage& avatar)> setAvatar;
    static ContactHeaderHooks& installed();
};

class ContactViewController : public QWidget,
                              public ContactDetailViewControllerProtocol,
                              public widgets::SwingDelegate {
    Q_OBJECT
public:
    explicit ContactViewController(QWidget* parent = nullptr);
    ~ContactViewController() override;

    contacts::ContactRef contact() const override { return shown; }
    void setContact(const contacts::ContactRef& contact) override;
    contacts::ContactsViewDelegate* contactDelegate() const override { return client; }
    void setContactDelegate(contacts::ContactsViewDelegate* delegate) override { client = delegate; }
    bool wantsContactDataSource() const override { return true; }
    std::shared_ptr<ContactDetailsDataSource> contactDataSourceProtocolDelegate() const { return model; }
    void setContactDataSourceProtocolDelegate(std::shared_ptr<ContactDetailsDataSource> model);

    QListWidget* table() const { return list; }
    QWidget* header() const { return head; }
    void setSubscribedNumber(const QString& number);
    QString subscribedNumber() const { return subscribed; }

    // Rebuilds the model's rows and shows them.
    void reloadContactView();
    void updateAvatar();
    void updateStatus();
    void messageComposeViewControllerDidFinishWithResult(platform::Composer::MessageResult result);

    // Store reports, on the main thread.
    void onContactsChanged(const QList<contacts::ContactRef>& changed);
    void onRemoveContacts(const QList<contacts::ContactRef>& removed);
    void avatarChanged(const QUrl& uid);

    // The page control: how many pages the layout gives it (none by default) and the one shown;
    // the page's number is the contact's number at that place.
    void setNumberOfPages(int pages);
    int numberOfPages() const { return pages; }
    int currentPage() const { return page; }
    contacts::SubaccountRef pageSubaccount() const;
    // Swipes on the top bar while the card shows: the next or the previous page, round.
    void onSwingLeft() override;
    void onSwingRight() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadTable();

    contacts::ContactRef shown;
    contacts::ContactsViewDelegate* client = nullptr;
    std::shared_ptr<ContactDetailsDataSource> model;
    std::shared_ptr<contacts::ContactV2Observer> observer;
    std::unique_ptr<AvatarChangeFollower> avatars;
    QWidget* head = nullptr;
    QListWidget* list = nullptr;
    QString subscribed;
    int pages = 0;
    int page = 0;
};

} // namespace contacts_ui
