// The calling screens' contacts picker: the contacts page registered as "ContactsPicker" is shown
// full screen, picking numbers, and what the user picks or cancels reaches the calling screen.
#include "app/ContactsPickerAdapter.h"

#include "contacts/ContactV2.h"
#include "core/Askable.h"
#include "shell/Keys.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ViewPresenter.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Both a widget and a picker: the shell holds it as a QWidget, and list() gets back to this type
// with a dynamic_cast. The setters only record what the adapter asked for.
struct FakeList : QWidget, contacts::ContactsPicker {
    void setContactsDelegate(contacts::ContactsViewDelegate* d) override { delegate = d; }
    void setHideControllButtons(bool hide) override { hidden = hide; }
    void setPickNumbers(bool numbers) override { pickNumbers = numbers; }
    contacts::ContactsViewDelegate* delegate = nullptr;
    bool hidden = false, pickNumbers = false;
};

struct Shell : QObject, widgets::ViewPresenter {
    // Drops the view at once, so a list presented this way never shows up in shown and only the
    // full-screen call can satisfy the tests.
    void presentView(QWidget* view, int) override { delete view; }
    QWidget* currentModalView() const override { return shown; }
    void pressentFullScreenViewController(QWidget* controller) override { shown = controller; }
    void dismissFullScreen() override
    {
        ++dismissed;
        // Deleting the widget resets the QPointer by itself, so shown is null afterwards and
        // another dismissal would delete nothing.
        delete shown.data();
    }
    void fixPosAndSizes(QWidget*, int) override {}
    QPointer<QWidget> shown;
    int dismissed = 0;
};

struct Client : calling::ContactsPickerDelegate {
    bool contactPicked(const QVariant&, const QVariant& item) override
    {
        picks << QStringLiteral("contact ") + item.toString();
        return true;
    }
    bool numberPicked(const QVariant&, const QVariant&, const QVariant& item) override
    {
        picks << QStringLiteral("number ") + item.toString();
        // Differs from the true of contactPicked, so the adapter's return value tells which of the
        // two was asked.
        return false;
    }
    void pickerCancelled() override { picks << QStringLiteral("cancelled"); }
    QStringList picks;
};

class ContactsPickerAdapterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The adapter reaches the shell through this key and the list through the screen's name,
        // so both are registered before a test calls present.
        core::Askable::registerConstValue(shell, shell::kDorvoViewsInstance.text());
        widgets::ScreenRegistry::registerScreen(QStringLiteral("ContactsPicker"), [] { return new FakeList; });
    }
    void TearDown() override
    {
        // Removes a list the test left open. After a dismissal the pointer is null and this does
        // nothing.
        delete shell->shown.data();
        widgets::ScreenRegistry::unregisterScreen(QStringLiteral("ContactsPicker"));
        core::Askable::unregisterKey(shell::kDorvoViewsInstance);
    }
    FakeList* list() const { return dynamic_cast<FakeList*>(shell->shown.data()); }

    std::shared_ptr<Shell> shell = std::make_shared<Shell>();
    app::ContactsPickerAdapter adapter;
    Client client;
};

TEST_F(ContactsPickerAdapterTest, APickedNumberReachesTheCallingScreenWithItsCallItem)
{
    adapter.present(&client);
    ASSERT_TRUE(list());
    EXPECT_TRUE(list()->hidden);
    EXPECT_TRUE(list()->pickNumbers);
    ASSERT_EQ(list()->delegate, &adapter);

    auto contact = std::make_shared<contacts::ContactV2>();
    auto number = std::make_shared<contacts::ContactV2Subaccount>();
    number->setCallItem(QStringLiteral("gsm:+4930123"));
    EXPECT_TRUE(adapter.offersSubaccountSelection());
    // With a subaccount given, the pick is reported as a number by its call item, and the client's
    // false is passed back.
    EXPECT_FALSE(adapter.contactViewControllerShouldContinueAfterSelectingContact(list(), contact, number));
    EXPECT_EQ(client.picks, QStringList{"number gsm:+4930123"});
}

TEST_F(ContactsPickerAdapterTest, CancelClosesTheListAndTellsTheCallingScreen)
{
    adapter.present(&client);
    ASSERT_TRUE(list());
    adapter.contactsViewControllerDidCancel(list());
    EXPECT_EQ(client.picks, QStringList{"cancelled"});
    EXPECT_EQ(shell->dismissed, 1);
    EXPECT_FALSE(shell->shown);
    // Nothing is told once the pick is over.
    auto contact = std::make_shared<contacts::ContactV2>();
    // The client would have answered true, so false together with an unchanged count shows that it
    // was not asked.
    EXPECT_FALSE(adapter.contactsViewControllerShouldContinueAfterSelectingContact(nullptr, contact));
    EXPECT_EQ(client.picks.size(), 1);
}

TEST_F(ContactsPickerAdapterTest, WithoutAContactsListNothingIsShown)
{
    // Undoes the registration from SetUp before present looks for the screen.
    widgets::ScreenRegistry::unregisterScreen(QStringLiteral("ContactsPicker"));
    adapter.present(&client);
    EXPECT_FALSE(shell->shown);
    EXPECT_TRUE(client.picks.isEmpty());
}

} // namespace
