/*
 * Builds the contacts screens for the rest of the application. The page and the picker come from
 * one builder, which ties a screen to its data source helper. install registers factories, while
 * the dial pad's functions build a screen at once and hand it to the presenter; their picker
 * carries a delegate that adds the number and closes the picker. render fills a screen with sample
 * contacts, grabs it as an image and deletes it, and save passes that image on with the file name.
 */
#include "contacts/ui/ContactsScreens.h"

#include "contacts/ContactsCore.h"
#include "contacts/ContactsImporter.h"
#include "contacts/Keys.h"
#include "contacts/ui/ContactNumbersViewController.h"
#include "contacts/ui/ContactViewController.h"
#include "contacts/ui/ContactsDatasourceHelper.h"
#include "contacts/ui/ContactsViewController.h"
#include "contacts/ui/EditContactViewController.h"
#include "contacts/ui/ImportContactsViewController.h"
#include "contacts/ui/Keys.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "widgets/ScreenPicture.h"
#include "widgets/ScreenRegistry.h"
#include "widgets/ShellEnvironment.h"
#include "widgets/ViewPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

namespace contacts_ui {

namespace {
// The screen shares ownership of the helper, and the helper gets a bare pointer back to the
// screen. For a picker the left and right buttons stay hidden. setHideControllButtons also marks
// the contacts as loaded, whichever value it gets, so the page starts without its dark cover.
ContactsViewController* contactsPage(bool picker)
{
    auto* screen = new ContactsViewController();
    screen->setHideControllButtons(picker);
    auto helper = std::make_shared<TolvContactsDatasourceHelper>();
    screen->setDatasourceHelper(helper);
    helper->setContactsController(screen);
    return screen;
}

// Makes one subaccount for each call item; an email or web address, when given, is repeated in
// each of them.
contacts::ContactRef sample(const QString& first, const QString& last, const QStringList& items,
                            const QString& email = QString(), const QString& web = QString())
{
    auto contact = contacts::ContactV2::create();
    contact->setFirstName(first);
    contact->setLastName(last);
    for (const QString& item : items) {
        auto sub = std::make_shared<contacts::ContactV2Subaccount>();
        sub->setCallItem(item);
        if (!email.isEmpty())
            sub->setEmail(email);
        if (!web.isEmpty())
            sub->setWww(web);
        contact->addSubaccount(sub);
    }
    return contact;
}

// The third contact must keep its place: render takes at(2) for the card, the numbers and the
// editor, because it has two call items, an email and a web address to show.
QList<contacts::ContactRef> samples()
{
    return {sample(QStringLiteral("Anna"), QStringLiteral("Adams"), {QStringLiteral("sip:anna@sip.example.org")}),
            sample(QStringLiteral("Bob"), QStringLiteral("Baker"), {QStringLiteral("gsm:+15550100")}),
            sample(QStringLiteral("Carol"), QStringLiteral("Brown"),
                   {QStringLiteral("sip:carol@sip.example.org"), QStringLiteral("gsm:+15550111")},
                   QStringLiteral("carol@example.org"), QStringLiteral("www.example.org")),
            sample(QStringLiteral("Dave"), QStringLiteral("Young"), {QStringLiteral("gsm:+15550122")})};
}

// Adds the number to the chosen contact unless it has it, stores it and closes the picker.
class AddToExisting : public QObject, public contacts::ContactsViewDelegate {
public:
    // The parent owns this object; addToExistingPicker passes the picker, so both go together.
    AddToExisting(QString item, QObject* parent)
        : QObject(parent)
        , item(std::move(item))
    {
    }
    // The answer is false in either case, which makes the page forget this delegate and open no
    // detail screen.
    bool contactsViewControllerShouldContinueAfterSelectingContact(QWidget*,
                                                                   const contacts::ContactRef& contact) override
    {
        // Call items are compared as whole texts, prefix included: the same digits behind "sip:"
        // and "gsm:" count as two items. A contact that already has the item is neither changed
        // nor stored again.
        bool present = false;
        for (const auto& sub : contact->subAccounts())
            present = present || sub->callItem() == item;
        if (!present) {
            auto sub = std::make_shared<contacts::ContactV2Subaccount>();
            sub->setCallItem(item);
            contact->addSubaccount(sub);
            if (const auto store = core::Askable::askFor(contacts::kCtxCoreInstance))
                store->store(contact);
        }
        if (const auto presenter = widgets::ViewPresenter::fromRegistry())
            presenter->dismissFullScreen();
        return false;
    }
    QString item;
};

// Takes the screen over and deletes it, so the caller must not use it afterwards. The size is set
// before show, so the screen is laid out for 320 by 480 from the start. A plain delete does not
// wait for an event loop to run.
QImage grabbed(QWidget* screen)
{
    screen->resize(320, 480);
    screen->show();
    const QImage picture = screen->grab().toImage();
    delete screen;
    return picture;
}
} // namespace

void ContactsScreens::install()
{
    // The registry gets functions, not screens: each call builds a new one.
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ContactsViewController"),
                                            [] { return contactsPage(false); });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("ContactsPicker"), [] { return contactsPage(true); });
    widgets::ScreenRegistry::registerScreen(QStringLiteral("EditContactViewController"),
                                            [] { return new EditContactViewController(); });
}

void ContactsScreens::installImportScreen()
{
    // The pointer clears itself when the screen is deleted. While the screen lives, a second call
    // returns at once and does not add its delegate to the importer again.
    static QPointer<ImportContactsViewController> screen;
    if (screen)
        return;
    screen = new ImportContactsViewController();
    // No owner is given to the screen here, so the application's quit signal arranges its
    // deletion.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, screen.data(), &QObject::deleteLater);
    if (const auto importer = core::Askable::askFor(contacts::kCtxCoreImporter))
        importer->addDelegate(screen->importerDelegate());
    // The importer holds its delegates weakly; the screen keeps its own until the process quits.
}

void ContactsScreens::createContactWithCallItem(const QString& callItem)
{
    auto* editor = new EditContactViewController();
    // No pointer to the editor is kept after it is shown, so closing it has to delete it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setContact(nullptr);
    editor->setCallItemValue(callItem);
    // With no presenter registered nobody would show the editor or close it, so it is deleted
    // right here.
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(editor);
    else
        delete editor;
}

// Whoever calls this must show the picker or delete it, as addToExistingContact does. The delegate
// is the picker's child and lives exactly as long as the picker needs it.
QWidget* ContactsScreens::addToExistingPicker(const QString& callItem)
{
    ContactsViewController* picker = contactsPage(true);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setContactsDelegate(new AddToExisting(callItem, picker));
    return picker;
}

void ContactsScreens::addToExistingContact(const QString& callItem)
{
    QWidget* picker = addToExistingPicker(callItem);
    if (const auto presenter = widgets::ViewPresenter::fromRegistry())
        presenter->pressentFullScreenViewController(picker);
    else
        delete picker;
}

// These are the names render compares with; a new picture needs an entry in both places.
QStringList ContactsScreens::names()
{
    return {QStringLiteral("contacts"),    QStringLiteral("contactCard"),    QStringLiteral("contactNumbers"),
            QStringLiteral("contactEdit"), QStringLiteral("contactsImport"), QStringLiteral("contactsExport")};
}

// Screens are built, grabbed and deleted within the call. Animations are switched off before the
// first one exists and stay off afterwards. A name that matches nothing gives a null image.
QImage ContactsScreens::render(const QString& name)
{
    widgets::Environment::setAnimationsEnabled(false);
    const auto people = samples();
    if (name == QLatin1String("contacts")) {
        // The picture shows the list, as with an accessible address book.
        const bool book = core::Askable::keyRegistered(contacts_ui::kCtxCoreAbInstance);
        // With this key registered the page shows its list and not the "Can't access Address
        // book." banner. The page looks for it while being shown, so it must be in place before
        // show(). It is taken out again only if it was added here; an entry that was there already
        // stays.
        if (!book)
            core::Askable::registerConstValue(QVariant(true), contacts_ui::kCtxCoreAbInstance);
        ContactsViewController* page = contactsPage(false);
        page->markContactsAsLoaded();
        page->resize(320, 480);
        page->show();
        // The samples go in after show(), because showing the page lets the helper work on the
        // data source. reloadData then builds the rows from them.
        page->dataSource()->setContactsList(people);
        page->setRightState(ContactsViewController::RightState::Add);
        page->reloadData();
        const QImage picture = page->grab().toImage();
        delete page;
        if (!book)
            core::Askable::unregisterKey(contacts_ui::kCtxCoreAbInstance);
        return picture;
    }
    if (name == QLatin1String("contactCard")) {
        auto* card = new ContactViewController();
        card->setContact(people.at(2));
        return grabbed(card);
    }
    if (name == QLatin1String("contactNumbers")) {
        auto* numbers = new ContactNumbersViewController();
        numbers->setContact(people.at(2));
        return grabbed(numbers);
    }
    if (name == QLatin1String("contactEdit")) {
        auto* editor = new EditContactViewController();
        editor->setContact(people.at(2));
        return grabbed(editor);
    }
    if (name == QLatin1String("contactsImport") || name == QLatin1String("contactsExport")) {
        auto* screen = new ImportContactsViewController();
        // One entry is made per call item, not per person: the four samples give five entries, as
        // the third has two items.
        QList<contacts::ContactsV2IOContainer::Item> entries;
        for (const auto& person : people)
            for (const auto& item : person->subAccounts())
                entries.append({item->callItem(), person->displayName()});
        const bool exporting = name == QLatin1String("contactsExport");
        // The mode is changed before the contacts come in, so the entries reach a screen that is
        // already in export mode.
        if (exporting)
            screen->changeToExportMode({QStringLiteral("Server list"), QStringLiteral("1/1"), true});
        // One title goes with one list of entries and one list of flags. The flags are made as
        // long as the entries, five here, and are true for the import and false for the export.
        screen->onIncommingContacts(std::make_shared<contacts::ContactsV2IOContainer>(
            1, 0, QStringList{QStringLiteral("Contacts")}, QList<QList<contacts::ContactsV2IOContainer::Item>>{entries},
            QList<QList<bool>>{QList<bool>(entries.size(), !exporting)}));
        return grabbed(screen);
    }
    return {};
}

// An unknown name is not refused here: it goes on with a null image, next to the list of known
// names.
bool ContactsScreens::save(const QString& name, const QString& file)
{
    return widgets::saveScreenPicture(render(name), name, file, names());
}

} // namespace contacts_ui
