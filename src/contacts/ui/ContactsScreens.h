#pragma once
// The contacts screens join the application: the contacts page ("ContactsViewController") and
// the picker other screens open ("ContactsPicker") in the screen registry, and the pictures of
// the usual screens for `softphone --screenshot NAME FILE`.
#include <QImage>
#include <QStringList>

namespace contacts_ui {

class ContactsScreens {
public:
    ContactsScreens() = delete;
    // On the main thread.
    static void install();
    // The import screen that shows what the importer fetches, kept for the process.
    static void installImportScreen();

    // The dial pad's actions: a new contact with the number, or the number added to a contact
    // chosen in the picker; both shown full screen.
    static void createContactWithCallItem(const QString& callItem);
    static void addToExistingContact(const QString& callItem);
    // The picker of addToExistingContact, not yet shown.
    static QWidget* addToExistingPicker(const QString& callItem);

    static QStringList names();
    static QImage render(const QString& name);
    static bool save(const QString& name, const QString& file);
};

} // namespace contacts_ui
