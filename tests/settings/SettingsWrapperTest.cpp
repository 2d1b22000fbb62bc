/*
 * Checks how SettingsWrapper reads and writes settings by key path, hands prefixed keys to data
 * providers, and derives descriptions and fingerprints from what is stored. Plain keys go to the
 * store, while keys such as ":asds/..." and ":msds/..." go to the provider that accepts them. Each
 * test fills the store itself, by direct writes or by importing a short XML text, and compares the
 * facade's answer with the raw content returned by stored(). Log captures confirm the cases where
 * a write is refused, replaces a value or must hide one.
 */
#include "SettingsFixture.h"

#include "settings/AskableSettingsDataSource.h"
#include "settings/SettingsDataProvider.h"
#include "support/QtPrinters.h"

using namespace settings;

namespace {
// Answers ":msds/" keys from a dictionary of its own, as the account provider does.
class DictionaryProvider : public SettingsDataProvider {
public:
    // Keys are claimed by prefix alone, and the prefix is not stripped: the dictionary is indexed
    // by the full ":msds/user".
    bool acceptsKey(const QString& key) const override { return key.startsWith(":msds/"); }
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    void setValue(const QVariant& value, const QString& key) override { values.insert(key, value); }
    QVariantMap values;
};
} // namespace

class SettingsWrapperTest : public SettingsFixture {};

TEST_F(SettingsWrapperTest, KeyPathsReadWithBangAndWriteAsWritten)
{
    store->setValue("a", QVariantMap{{"b", 1}, {"keep", "k"}});
    store->setValue("text", "not a dictionary");
    // Both separators descend into dictionaries when reading. "a.b.c" fails because b is the
    // number 1, and "text.x" because text is a string; such reads give an invalid QVariant rather
    // than an error.
    const struct {
        const char* key;
        QVariant value;
    } reads[] = {{"a!b", 1},      {"a.b", 1},      {"a", QVariantMap{{"b", 1}, {"keep", "k"}}},
                 {"a.x", {}},     {"a.b.c", {}},   {"text.x", {}},
                 {"missing", {}}, {":other/a", {}}};
    for (const auto& r : reads)
        EXPECT_EQ(SettingsWrapper::valueForKey(r.key), r.value) << r.key;

    SettingsWrapper::setValue(2, "a!b");
    // A write does not treat "!" as a separator, so this creates a top-level entry literally named
    // "a!b". The read still walks from a to b and finds the old 1.
    EXPECT_EQ(stored("a!b"), QVariant(2));
    EXPECT_EQ(SettingsWrapper::valueForKey("a!b"), QVariant(1));

    SettingsWrapper::setValue(3, "a.c.d");
    // Missing levels are created on the way and existing neighbours survive: c is added beside b
    // and keep, with d inside it.
    EXPECT_EQ(stored("a"), QVariant(QVariantMap{{"b", 1}, {"keep", "k"}, {"c", QVariantMap{{"d", 3}}}}));
    SettingsWrapper::setValue(4, "new.x.y");
    EXPECT_EQ(stored("new"), QVariant(QVariantMap{{"x", QVariantMap{{"y", 4}}}}));

    // a write through a value that is not a dictionary is refused, nothing lost
    testing_support::LogCapture log;
    SettingsWrapper::setValue(5, "text.x");
    EXPECT_EQ(stored("text"), QVariant("not a dictionary"));
    EXPECT_TRUE(log.contains("Cannot write setting text.x: a value on its path is not a dictionary"));
    // None of these writes, accepted or refused, makes the store synchronize.
    EXPECT_EQ(store->synchronizeCount(), 0);
}

TEST_F(SettingsWrapperTest, ProvidersAnswerTheirKeySpaces)
{
    auto accounts = std::make_shared<DictionaryProvider>();
    SettingsWrapper::registerDataProvider(std::make_shared<AskableSettingsDataSource>());
    SettingsWrapper::registerDataProvider(accounts);
    core::Askable::registerConstValue(QString("from registry"), "svc.name");
    // The store holds competing answers on purpose: a different svc.name, and an entry under the
    // full prefixed key. The checks below show that neither is used for a ":asds/" value.
    store->setValue("svc", QVariantMap{{"name", "from store"}, {"name$_t", "svc_title"}});
    store->setValue(":asds/svc", "store never asked");

    EXPECT_EQ(SettingsWrapper::valueForKey(":asds/svc.name"), QVariant("from registry"));
    // The registry has no "svc", and there is no fallback to the store for it.
    EXPECT_FALSE(SettingsWrapper::valueForKey(":asds/svc").isValid());
    // Companion keys are the exception: "name$_t" is read from the store's svc dictionary, with
    // the ":asds/" prefix removed. describeKey finds the title the same way.
    EXPECT_EQ(SettingsWrapper::valueForKey(":asds/svc.name$_t"), QVariant("svc_title"));
    QString title;
    EXPECT_TRUE(SettingsWrapper::describeKey(":asds/svc.name", &title));
    EXPECT_EQ(title, "svc_title");

    SettingsWrapper::setValue(QString("acc"), ":msds/user");
    EXPECT_EQ(accounts->values.value(":msds/user"), QVariant("acc"));
    EXPECT_EQ(SettingsWrapper::valueForKey(":msds/user"), QVariant("acc"));
    // A provider's key bypasses the store entirely, so nothing may be left there.
    EXPECT_FALSE(stored(":msds/user").isValid());

    // a second write replaces the binding instead of failing
    testing_support::LogCapture log;
    SettingsWrapper::setValue(QString("first"), ":asds/feature.mode");
    SettingsWrapper::setValue(QString("second"), ":asds/feature.mode");
    // The binding is registered without the prefix: ":asds/feature.mode" becomes "feature.mode".
    EXPECT_EQ(core::Askable::askForObject("feature.mode"), QVariant("second"));
    EXPECT_TRUE(log.contains("Change askable value via Settings data source feature.mode = second"));
    SettingsWrapper::setValue(QString("hunter2"), ":asds/sip.password");
    EXPECT_TRUE(log.contains("Change askable value via Settings data source sip.password = ***"));
    // Searching all captured messages together also catches the value leaking through some line
    // other than the masked one.
    EXPECT_FALSE(log.messages().join('\n').contains("hunter2"));
}

TEST_F(SettingsWrapperTest, DescribeKeyReadsTheCompanions)
{
    store->setValue("plain", "v");
    // Companions sit beside their key in the same dictionary, named by the key plus a suffix:
    // "k$_t" gives the title of k, "k$_ph" its placeholder and "k$_st" its value type code.
    store->setValue(
        "g",
        QVariantMap{
            {"k", 1.0}, {"k$_t", "k_title"}, {"k$_ph", "k_ph"}, {"k$_h", "k_hint"}, {"k$_k", 4}, {"k$_st", "n"}});
    // The outputs start with junk so that the "plain" case, which has no companions, proves they
    // are reset and not merely left alone.
    QString title = "x", placeholder = "x", hint = "x";
    int type = -1;
    QVariant keyboard = 9;
    EXPECT_TRUE(SettingsWrapper::describeKey("plain", &title, &placeholder, &type, &hint, &keyboard));
    EXPECT_EQ(title, "");
    EXPECT_EQ(placeholder, "");
    EXPECT_EQ(hint, "");
    EXPECT_EQ(type, vviTextual);
    EXPECT_FALSE(keyboard.isValid());
    EXPECT_TRUE(SettingsWrapper::describeKey("g.k", &title, &placeholder, &type, &hint, &keyboard));
    EXPECT_EQ(title, "k_title");
    EXPECT_EQ(placeholder, "k_ph");
    EXPECT_EQ(hint, "k_hint");
    EXPECT_EQ(type, vviNumber);
    EXPECT_EQ(keyboard, QVariant(4));
    // An unknown key is reported by the return value, and the title pointer may be null here.
    EXPECT_FALSE(SettingsWrapper::describeKey("none", nullptr));

    // The empty code and the unknown "z" both fall back to textual instead of failing.
    const struct {
        const char* code;
        int type;
    } codes[] = {{"s", vviTextual}, {"", vviTextual},     {"z", vviTextual}, {"n", vviNumber},
                 {"b", vviBool},    {"p", vviPassword},   {"d", vviDigits},  {"h", vviPhoneNo},
                 {"c", vviCountry}, {"m", vviDictionary}, {"a", vviList}};
    for (const auto& c : codes)
        EXPECT_EQ(SettingsWrapper::valueTypeOf(c.code), c.type) << c.code;
}

TEST_F(SettingsWrapperTest, DescriptionOfTheCurrentChoice)
{
    ASSERT_TRUE(importText(R"(<s ver="1"><screen name="settings">
        <choose key="balance.type"><item value="1" title="one"/><item value="2" title="two"/></choose>
      </screen></s>)"));
    // The setting is stored as the integer 2 while the XML item carries the text "2", so matching
    // must work across the two types.
    store->setValue("balance", QVariantMap{{"type", 2}});
    EXPECT_EQ(SettingsWrapper::getDescriptionOfCurrentValueFor("_S.settings.balance!type"), "two");
    store->setValue("balance", QVariantMap{{"type", 3}});
    // A value that matches no item and a path that leads nowhere both give an empty string, so
    // callers cannot tell them apart.
    EXPECT_EQ(SettingsWrapper::getDescriptionOfCurrentValueFor("_S.settings.balance!type"), "");
    EXPECT_EQ(SettingsWrapper::getDescriptionOfCurrentValueFor("_S.settings.nothing"), "");
}

TEST_F(SettingsWrapperTest, FingerprintChangesWithWhatTheScreenShows)
{
    ASSERT_TRUE(importText(R"(<s ver="1"><screen name="settings">
        <editValue key="name"/>
        <choose key="mode"><item value="1"/><item value="2"/></choose>
        <screen name="sub"><editValue key="deep.value"/></screen>
      </screen></s>)"));
    const auto screen = SettingsWrapper::screenForName("settings");
    ASSERT_TRUE(screen);
    const int initial = SettingsWrapper::dataHashFor(*screen, {});
    EXPECT_EQ(SettingsWrapper::dataHashFor(*screen, {}), initial);
    // One change for each way a setting can appear: an edit row, a choice, and a row on the nested
    // screen. The last shows that the fingerprint also covers sub-screens.
    const struct {
        const char* key;
        QVariant value;
    } changes[] = {{"name", "n"}, {"mode", 2}, {"deep.value", 1}};
    int previous = initial;
    for (const auto& c : changes) {
        SettingsWrapper::setValue(c.value, c.key);
        const int now = SettingsWrapper::dataHashFor(*screen, {});
        // Compared with the step before, not with the initial value, so every change has to alter
        // the fingerprint by itself. The screen object stays the same, which means values are read
        // at each call.
        EXPECT_NE(now, previous) << c.key;
        previous = now;
    }
    // The second argument is mixed in too: with the settings untouched, passing "parent" instead
    // of an empty value gives another result.
    EXPECT_NE(SettingsWrapper::dataHashFor(*screen, QString("parent")), previous);
}
