#pragma once
// Calling tests start from an empty settings store and registry, with the country list of the
// resources and the calling module's transformers registered.
#include "accounts/Keys.h"
#include "accounts/Member.h"
#include "calling/CountryList.h"
#include "calling/CountryTransformer.h"
#include "calling/NumberTransformer.h"
#include "core/Askable.h"
#include "settings/DefaultsStore.h"
#include "settings/MemoryDefaultsStore.h"
#include "settings/SettingsWrapper.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

class CallingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<settings::MemoryDefaultsStore>();
        settings::DefaultsStore::setStandard(store);
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
        calling::CountryList::setFilePath(
            testing_support::sourcePath(QStringLiteral("resources/countryCodeList.plist")));
        calling::CountryTransformer::registerAsTransformer();
        calling::NumberTransformer::registerAsTransformer();
    }

    void TearDown() override
    {
        calling::NumberTransformer::unregisterAsTransformer();
        calling::CountryTransformer::unregisterAsTransformer();
        settings::SettingsWrapper::reset();
        core::Askable::destroy();
        settings::DefaultsStore::setStandard(nullptr);
        calling::CountryList::setFilePath({});
    }

    // A default account "alice" whose country record is the given one (none when empty).
    std::shared_ptr<accounts::Member> makeDefaultAccount(const QString& country = {})
    {
        auto account = accounts::Member::create(1, QStringLiteral("alice"), QStringLiteral("secret"),
                                                QStringLiteral("example.org"));
        if (!country.isEmpty())
            account->setValueForKey(country, QStringLiteral("pbxCountry"));
        core::Askable::registerConstValue(account, accounts::kAccountsAccountsDef.text());
        return account;
    }

    std::shared_ptr<settings::MemoryDefaultsStore> store;
};
