#pragma once
// A contacts store over real files in a folder of its own: the "ContactV2" database, the user
// defaults and, when asked, a vCard address book; "restart" drops the store and builds a new
// one over the same files.
#include "contacts/ContactsCore.h"
#include "contacts/ContactsDatabase.h"
#include "platform/AddressBook.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace contacts_tests {

struct StoreFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<platform::AddressBook> book;
    std::shared_ptr<contacts::ContactsDatabase> database;
    std::shared_ptr<contacts::ContactsCore> store;
    contacts::ContactsCoreCfg cfg;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Built, bound and loaded as at boot.
    void start()
    {
        defaults = std::make_unique<platform::UserDefaults>(path(QStringLiteral("defaults.plist")));
        database = std::make_shared<contacts::ContactsDatabase>(path(QStringLiteral("ContactV2")));
        contacts::ContactsEnvironment env;
        env.database = database;
        env.defaults = defaults.get();
        env.addressBook = book;
        store = std::make_shared<contacts::ContactsCore>(env);
        store->setup(cfg);
        store->bind();
        afterBind();
        store->finalize();
    }
    virtual void afterBind() {}

    void restart()
    {
        store.reset();
        database.reset();
        defaults.reset();
        start();
    }

    static contacts::ContactRef contact(const QString& first, const QStringList& callItems)
    {
        auto c = contacts::ContactV2::create();
        c->setFirstName(first);
        for (const QString& item : callItems) {
            auto sub = std::make_shared<contacts::ContactV2Subaccount>();
            sub->setCallItem(item);
            c->addSubaccount(sub);
        }
        return c;
    }

    contacts::ContactRef byName(const QString& first) const
    {
        for (const auto& c : store->contacts())
            if (c->firstName() == first)
                return c;
        return nullptr;
    }

    int countNamed(const QString& first) const
    {
        int n = 0;
        for (const auto& c : store->contacts())
            n += c->firstName() == first ? 1 : 0;
        return n;
    }
};

} // namespace contacts_tests
