/*
 * Runs the settings importer on fixture files and on short texts, and checks what ends up in the
 * store, the secrets, the rule table and the log. An import reads the main file, compares its
 * version with the stored one, applies defaults, conditions, screens and rules, and then the extra
 * files it names. The tests separate three outcomes: a faulty node that is skipped with a log
 * line, a grammar fault that refuses the whole file, and a version that needs no import. Several
 * call relaunch(), which drops the process-wide state but keeps the store, to show what survives a
 * restart.
 */
#include "SettingsFixture.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/SettingsAutoRule.h"
#include "settings/UserDefaultsStore.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace settings;

namespace {
// Follows a dotted path through the nested maps of a snapshot, which a plain stored() lookup does
// not do, since that takes its argument as one top-level key.
QVariant at(const QVariantMap& root, const char* path) { return keypath::valueAt(root, QString::fromUtf8(path)); }
} // namespace

class SettingsImporterTest : public SettingsFixture {};

TEST_F(SettingsImporterTest, FirstImportStoresTypedValuesCompanionsAndSections)
{
    testing_support::LogCapture log;
    ASSERT_TRUE(importFixture("settings-v1.xml"));
    // Snapshot taken after the import; later writes to the store would not show in it.
    const QVariantMap all = store->dictionaryRepresentation();

    EXPECT_EQ(stored("MASTER_SETTINGS_VER"), QVariant("1"));
    const struct {
        const char* path;
        QVariant value;
        const char* typeCode;
    } values[] = {
        {"sipServer", QString("127.0.0.1"), "s"},
        {"sipPort", 5060.0, "n"},
        {"useTls", false, "b"},
        {"pin", QString("0042"), "d"},
        {"callbackNumber", QString("+4930123"), "h"},
        {"countryCode", QString("49"), "c"},
        {"balance.type", QString("1"), "s"},
        {"media.jitter", 60.0, "n"},
    };
    // The type code sits beside its value under the same name plus "$_st". For balance.type the
    // path becomes balance.type$_st, so the code is inside the balance map, not at the top level.
    // The number type is stored as a double, hence 5060.0.
    for (const auto& v : values) {
        SCOPED_TRACE(v.path);
        EXPECT_EQ(at(all, v.path), v.value);
        EXPECT_EQ(at(all, (QString(v.path) + "$_st").toUtf8()), QVariant(v.typeCode));
    }
    EXPECT_EQ(stored("sipServer$_t"), QVariant("sip_server_title"));
    EXPECT_EQ(stored("sipServer$_ph"), QVariant("sip_server_ph"));
    EXPECT_EQ(stored("sipServer$_h"), QVariant("sip_server_hint"));
    EXPECT_EQ(stored("sipServer$_k"), QVariant(3));
    EXPECT_EQ(at(all, "balance.type$_t"), QVariant("balance_type_title"));
    EXPECT_EQ(at(all, "media.codecs"), QVariant(QVariantList{"opus", "pcma"}));
    EXPECT_EQ(at(all, "media.codecs$_st"), QVariant("a"));
    EXPECT_EQ(stored("media$_st"), QVariant("m"));
    // A map inside an array gets type codes for its own keys, as k$_st shows, while the plain
    // elements of the array get none.
    EXPECT_EQ(stored("servers"),
              QVariant(QVariantList{"a", 2.5, true, QVariantList{"x"}, QVariantMap{{"k", "v"}, {"k$_st", "s"}}}));

    // generated values, and a recipe that is not one removes the key
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(stored("token").toString()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{6}$").match(stored("shortToken").toString()).hasMatch());
    // An empty result is still a stored value, in contrast to notGenerated, whose recipe is not
    // recognised and which leaves no key at all.
    EXPECT_EQ(stored("emptyToken"), QVariant(QString("")));
    EXPECT_EQ(stored("farNegativeToken"), QVariant(QString("")));
    EXPECT_FALSE(stored("notGenerated").isValid());

    // conditions: operators normalised, bad ones left out
    EXPECT_EQ(at(all, "_C.either"),
              QVariant(QVariantList{"or", QVariantMap{{"key", "useTls"}, {"val", "1"}, {"cmp", "EQUAL"}},
                                    QVariantMap{{"key", "sipPort"}, {"val", "1000"}, {"cmp", "GREATER"}}}));
    // Element 0 of a condition list is the operator, so the first comparison is at index 1.
    EXPECT_EQ(at(all, "_C.hasServer").toList().value(1).toMap().value("cmp"), QVariant("EXISTS"));
    // An unknown operator drops the whole condition, while an invalid comparison drops just that
    // item: partial keeps its operator and one comparison, which makes a size of 2.
    EXPECT_FALSE(at(all, "_C.bad").isValid());
    EXPECT_EQ(at(all, "_C.partial").toList().size(), 2);
    EXPECT_TRUE(log.contains("Allowed operator is OR/AND for condition bad, but found xor"));
    EXPECT_TRUE(log.contains("Compare operation SIMILAR is not valid in:<item key=\"useTls\" compare=\"SIMILAR\" "
                             "value=\"1\"> !"));

    // screens
    const QVariantMap screen = at(all, "_S.settings").toMap();
    EXPECT_EQ(screen.value("$_tp"), QVariant("s"));
    EXPECT_EQ(screen.value("$_t"), QVariant("settings_title"));
    EXPECT_EQ(screen.value("_m"), QVariant(2));
    QStringList kinds;
    for (const QVariant& item : screen.value("$_i").toList())
        kinds << item.toMap().value("$_tp").toString();
    // The kinds follow the order of the nodes in the file. Nodes that could not be used leave no
    // gap or placeholder in the list, so the indexes used below depend on this exact sequence.
    EXPECT_EQ(kinds, QStringList({"e", "v", "l", "b", "h", "c", "s"}));
    const QVariantList items = screen.value("$_i").toList();
    // A leading @ refers to a named condition, here _C.hasServer, while a bare name such as useTls
    // refers to a settings key.
    EXPECT_EQ(items[0].toMap(),
              (QVariantMap{{"$_tp", "e"}, {"$_n", "sipServer"}, {"$_v", "@hasServer"}, {"$_hv", "useTls"}}));
    EXPECT_EQ(items[4].toMap().value("_p"), QVariant("0"));
    const QVariantMap choose = items[5].toMap();
    // The item spells the nested key with ! where the stored path has a dot. The facade accepts
    // both spellings, as the password test shows with media!turnPassword.
    EXPECT_EQ(choose.value("$_n"), QVariant("balance!type"));
    EXPECT_EQ(choose.value("$_i").toList().size(), 2);
    EXPECT_FALSE(all.value("_S").toMap().contains("nameless"));
    for (const char* line : {"Parent field has no prefix +,-,? in button node, this is xml corruption: <button "
                             "title=\"broken\" parent=\"resetter\" selector=\"reset\">",
                             "No 'value' attribute, node skipped: <item title=\"no_value\">",
                             "Unexpected node: <other>", "Unrecognized node, ignored: <unknownThing>",
                             "Attribute 'name' must exist for screen node: <screen title=\"nameless\">"})
        EXPECT_TRUE(log.contains(line)) << line;

    // extra files: a false condition skips one; later conditions see what earlier files applied
    EXPECT_FALSE(stored("tlsApplied").isValid());
    // Extra files are applied one after another against the current values, so their order in the
    // main file matters to the conditions of the later ones.
    EXPECT_EQ(stored("extraApplied"), QVariant(true));
    EXPECT_EQ(stored("extra2Applied"), QVariant("yes"));
    EXPECT_TRUE(log.contains("Skipping custom config: tls.xml, conditions not meet."));
    EXPECT_TRUE(log.contains("Loaded & applied custom config:extra2.xml"));

    // rules: in the table and stored
    EXPECT_EQ(SettingsWrapper::autoRules().keys(), QStringList{"balance.type"});
    // The stored form is a flat list in which each trigger is followed by its serialized rule.
    EXPECT_EQ(stored("autoRule").toList().value(0), QVariant("balance.type"));
    EXPECT_GE(store->synchronizeCount(), 1);
    EXPECT_TRUE(log.contains("New settings imported"));
}

TEST_F(SettingsImporterTest, PasswordsGoToTheSecretsNotTheValuesAndAreNeverLogged)
{
    QTemporaryDir home;
    const QString plist = home.path() + "/Preferences/defaults.plist";
    auto plistStore = std::make_shared<UserDefaultsStore>(plist, home.path() + "/Keychain/keychain.plist");
    // Replaces the fixture's memory store for this test. stored() still reads the old one, so the
    // checks below go through plistStore or the facade instead.
    DefaultsStore::setStandard(plistStore);
    testing_support::LogCapture log;
    log.clear();
    ASSERT_TRUE(importFixture("settings-v1.xml"));

    QFile file(plist);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Shows that the import has really reached the file; without it the two checks for absent
    // passwords would also pass on an empty file.
    EXPECT_TRUE(written.contains("127.0.0.1"));
    EXPECT_FALSE(written.contains("s3cret-v1"));
    EXPECT_FALSE(written.contains("turn-v1"));
    EXPECT_EQ(SettingsWrapper::valueForKey("sipPassword"), QVariant("s3cret-v1"));
    EXPECT_EQ(SettingsWrapper::valueForKey("media.turnPassword"), QVariant("turn-v1"));
    EXPECT_EQ(SettingsWrapper::valueForKey("media!turnPassword"), QVariant("turn-v1"));
    // The ordinary values hold just the type code p, which marks the key as a password; the text
    // itself is held with the secrets.
    EXPECT_EQ(plistStore->value("sipPassword$_st"), QVariant("p"));

    // Compares the permission bits with a mask: the file must not be readable by the group or by
    // others, nor writable by the group.
    EXPECT_EQ(QFileInfo(home.path() + "/Keychain/keychain.plist").permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
              0);

    // A write through the facade keeps it a secret too.
    SettingsWrapper::setValue(QString("changed-pw"), "sipPassword");
    // An invalid result here means that the new password was not put among the ordinary values,
    // although the facade returns it on the next line.
    EXPECT_FALSE(plistStore->value("sipPassword").isValid());
    EXPECT_EQ(SettingsWrapper::valueForKey("sipPassword"), QVariant("changed-pw"));

    // The reopened store still answers.
    plistStore->synchronize();
    // A new store object on the same two files holds nothing from memory, so these answers prove
    // that both the value and the changed secret were saved.
    DefaultsStore::setStandard(std::make_shared<UserDefaultsStore>(plist, home.path() + "/Keychain/keychain.plist"));
    EXPECT_EQ(SettingsWrapper::valueForKey("sipPassword"), QVariant("changed-pw"));
    EXPECT_EQ(SettingsWrapper::valueForKey("sipServer"), QVariant("127.0.0.1"));

    // Covers messages of every captured level, from the import as well as from the later write,
    // and looks for both imported passwords and the changed one.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("s3cret") || line.contains("turn-v1") || line.contains("changed-pw"))
            << line.toStdString();
}

TEST_F(SettingsImporterTest, SameVersionImportsNothingAndRestoresTheRules)
{
    ASSERT_TRUE(importFixture("settings-v1.xml"));
    SettingsWrapper::setValue(QString("user"), "userEditable");
    const auto rulesBefore = stored("autoRule");
    // Empties the rule table, so the rules found after the next import call can have come only
    // from the store.
    relaunch();
    testing_support::LogCapture log;

    // False means here that nothing was imported because the versions are equal. It is the same
    // result as for a refused file, so the log lines below tell the two apart.
    EXPECT_FALSE(importFixture("settings-v1.xml"));
    EXPECT_EQ(stored("userEditable"), QVariant("user"));
    EXPECT_TRUE(log.contains("Master settings version 1"));
    EXPECT_TRUE(log.contains("No settings import needed"));
    ASSERT_EQ(SettingsWrapper::autoRules().keys(), QStringList{"balance.type"});
    // Index 1 of the stored list is the serialized rule that follows its trigger at index 0.
    EXPECT_EQ(QVariant(SettingsWrapper::autoRules().value("balance.type")->serialize()), rulesBefore.toList().value(1));

    // Goes beyond comparing the rule's form: a restored rule must also fire, and this write makes
    // it set balance.label.
    SettingsWrapper::setValue(QString("3"), "balance.type");
    EXPECT_EQ(SettingsWrapper::valueForKey("balance.label"), QVariant("prepaid"));
}

TEST_F(SettingsImporterTest, NewVersionMergesOverridesDefinedKeysAndDeletes)
{
    ASSERT_TRUE(importFixture("settings-v1.xml"));
    SettingsWrapper::setValue(QString("user"), "userEditable");
    SettingsWrapper::setValue(QString("user"), "userKept");
    SettingsWrapper::setValue(QString("mine"), "balance.extra");
    relaunch();

    ASSERT_TRUE(importFixture("settings-v2.xml"));
    const QVariantMap all = store->dictionaryRepresentation();
    EXPECT_EQ(stored("MASTER_SETTINGS_VER"), QVariant("2"));
    // Both keys were changed by the user, but a new version overwrites the one its file gives a
    // value and leaves userKept alone.
    EXPECT_EQ(stored("userEditable"), QVariant("file-v2"));
    EXPECT_EQ(stored("userKept"), QVariant("user"));
    // a.b replaces b and keeps the other keys of a
    EXPECT_EQ(at(all, "balance.type"), QVariant("2"));
    EXPECT_EQ(at(all, "balance.url"), QVariant("http://127.0.0.1/balance"));
    EXPECT_EQ(at(all, "balance.extra"), QVariant("mine"));
    // a dict appends to stored lists and replaces scalars
    EXPECT_EQ(at(all, "media.codecs"), QVariant(QVariantList{"opus", "pcma", "g722"}));
    EXPECT_EQ(at(all, "media.jitter"), QVariant(80.0));
    // A secret from the earlier version survives the merge, while sipPassword below is replaced by
    // the new file's value.
    EXPECT_EQ(SettingsWrapper::valueForKey("media.turnPassword"), QVariant("turn-v1"));
    // deletions
    for (const char* key : {"sipServer", "sipServer$_t", "sipServer$_ph", "sipServer$_h", "sipServer$_k",
                            "sipServer$_st", "obsolete", "valueless"})
        EXPECT_FALSE(all.contains(key)) << key;
    // Companions do not depend on a value: the title is stored although the key itself is absent.
    EXPECT_EQ(stored("valueless$_t"), QVariant("valueless_title"));
    EXPECT_EQ(SettingsWrapper::valueForKey("sipPassword"), QVariant("s3cret-v2"));
    // no rules in this file: none left stored, also of the earlier version
    EXPECT_TRUE(SettingsWrapper::autoRules().isEmpty());
    EXPECT_FALSE(stored("autoRule").isValid());
    // what the earlier version's extra files set stays: only the file's own keys are its to delete
    EXPECT_EQ(stored("extraApplied"), QVariant(true));
}

TEST_F(SettingsImporterTest, TopLevelDeleteAndPlatformKeys)
{
    store->setValue("AppleLocale", "de_DE");
    store->setValue("stale", 1);
    // The version is treated as text, so "a" is as good as a number. The deleted key was put there
    // by the test and not by an earlier import, which shows that deletion does not ask where a
    // value came from.
    ASSERT_TRUE(importText(R"(<s ver="a"><default><string key="stale" delete="1"/></default></s>)"));
    EXPECT_FALSE(stored("stale").isValid());
    // the platform's own keys stay in the store but are not part of the imported settings
    EXPECT_EQ(stored("AppleLocale"), QVariant("de_DE"));
}

TEST_F(SettingsImporterTest, RootWithoutVersionAlwaysImports)
{
    const QByteArray text = R"(<s><default><string key="k" value="v"/></default></s>)";
    // Without a version there is nothing to store or to compare, so the second call imports the
    // same text again instead of reporting that none is needed.
    EXPECT_TRUE(importText(text));
    EXPECT_FALSE(stored("MASTER_SETTINGS_VER").isValid());
    EXPECT_TRUE(importText(text));
}

TEST_F(SettingsImporterTest, UnreadableOrMalformedFileImportsNothing)
{
    testing_support::LogCapture log;
    store->setValue("kept", 1);
    // An empty file, an unclosed element and plain text all fail as XML. The key stored beforehand
    // must be the sole one left each time.
    for (const QByteArray& text : {QByteArray(), QByteArray("<s ver=\"1\"><default>"), QByteArray("not xml")}) {
        SCOPED_TRACE(text.constData());
        EXPECT_FALSE(importText(text));
        EXPECT_EQ(store->allKeys(), QStringList{"kept"});
    }
    EXPECT_FALSE(settings::SettingsImporter(resources.path() + "/missing.xml", resources.path()).importIfNeeded());
    int parsingErrors = 0;
    for (const QString& line : log.messages(core::LogError))
        parsingErrors += line.startsWith("Error while parsing settings.xml: ");
    // The three bad texts and the missing file make the four expected lines.
    EXPECT_EQ(parsingErrors, 4);
}

TEST_F(SettingsImporterTest, GrammarFaultsStopTheImportAndLeaveTheStore)
{
    const struct {
        const char* body;
        const char* logged;
    } cases[] = {
        {"<default><string value=\"x\"/></default>", "Defined node without key: <string value=\"x\">"},
        {"<default><array key=\"a\"><phone>1</phone></array></default>", "Illegal node type in array:phone"},
        {"<default><float key=\"f\" value=\"1\"/></default>", "Unknown node type:float"},
        {"<default><dict key=\"d\" value=\"1\"/></default>", "Unknown node type:dict"},
        {"<default><string key=\"k\" value=\"1\" keyboardType=\"qwerty\"/></default>", "Unknown keyboard type"},
        {"<default><string key=\"k\" generate=\"Hex-U\"/></default>", "Wrong format"},
        {"<default><string key=\"k\" generate=\"Hex-/400000000\"/></default>",
         "Generated length out of range: <string key=\"k\" generate=\"Hex-/400000000\">"},
        {"<default><string key=\"k\" generate=\"Hex-/1e300\"/></default>", "Generated length out of range"},
        {"<rules><item/></rules>", "Unknown node type:item"},
        {"<rules><rule trigger=\"t\"><set key=\"k\" mode=\"odd\"/></rule></rules>", "Unknonw mode: odd"},
        {"<rules><rule trigger=\"t\"><toggle key=\"k\"/></rule></rules>", "Unknown rule action:toggle"},
        {"<rules><rule trigger=\"t\"><set key=\"k\" mode=\"simple\"><date/></set></rule></rules>",
         "Unknown action item: date"},
    };
    store->setValue("kept", 1);
    // A stored version other than 1 keeps the import from being skipped as up to date. The key
    // must also still be there afterwards, since a refused file may not clear it.
    store->setValue("MASTER_SETTINGS_VER", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh capture for each case, so that a message from an earlier body cannot satisfy the
        // search.
        testing_support::LogCapture log;
        // A valid section stands before the faulty one. If values were written while the file is
        // still being read, the key "early" would be left in the store and the key list below
        // would differ.
        const QByteArray text
            = QByteArray("<s ver=\"1\"><default><string key=\"early\" value=\"1\"/></default>") + c.body + "</s>";
        EXPECT_FALSE(importText(text));
        bool found = false;
        for (const QString& line : log.messages(core::LogError))
            found = found || line.contains(QString::fromUtf8(c.logged));
        EXPECT_TRUE(found);
        // The expected list is in sorted order, with capitals before small letters, and not in the
        // order of the writes above.
        EXPECT_EQ(store->allKeys(), QStringList({"MASTER_SETTINGS_VER", "kept"}));
        EXPECT_TRUE(SettingsWrapper::autoRules().isEmpty());
    }
}

TEST_F(SettingsImporterTest, AGrammarFaultKeepsTheStoredRulesInForce)
{
    ASSERT_TRUE(importFixture("settings-v1.xml"));
    const auto rulesBefore = stored("autoRule");
    relaunch();

    // The fault comes after a rules section of its own, whose rule must not be left behind.
    EXPECT_FALSE(importText(R"(<s ver="2">
        <rules><rule trigger="t"><remove key="x"/></rule></rules>
        <default><float key="f" value="1"/></default></s>)"));

    // Although the import failed after relaunch() had emptied the table, the rules of the earlier
    // version are back in force, and the trigger "t" of the refused file is not among them.
    ASSERT_EQ(SettingsWrapper::autoRules().keys(), QStringList{"balance.type"});
    EXPECT_EQ(QVariant(SettingsWrapper::autoRules().value("balance.type")->serialize()), rulesBefore.toList().value(1));
    EXPECT_EQ(stored("autoRule"), rulesBefore);
    SettingsWrapper::setValue(QString("3"), "balance.type");
    EXPECT_EQ(SettingsWrapper::valueForKey("balance.label"), QVariant("prepaid"));
}

TEST_F(SettingsImporterTest, RulesOfOneSectionMergeByTriggerAndALaterSectionReplaces)
{
    ASSERT_TRUE(importText(R"(<s ver="1"><rules>
        <rule trigger="t"><set key="a" mode="simple"><string value="1"/></set></rule>
        <!-- comments are allowed between rules -->
        <rule><set key="lost" mode="simple"/></rule>
        <rule trigger="t"><remove key="b" condition="x"/></rule>
        <rule trigger="u"><set key="c" mode="combine"><number value="5"/><bool value="0"/><value key="p.q"/><value key="?B|flag"/></set></rule>
      </rules>
      <rules><rule trigger="u"><remove key="d"/></rule></rules></s>)"));
    // Taken by value, because relaunch() clears the table further down and these rules are still
    // needed for the comparison after the restore.
    const auto rules = SettingsWrapper::autoRules();
    // The rule without a trigger is dropped, so its key "lost" belongs to no entry.
    ASSERT_EQ(rules.keys(), QStringList({"t", "u"}));
    const auto& t = rules["t"]->actions;
    // Both rules for "t" stand in one section, so their actions are joined in file order: first
    // the set, then the remove.
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0]->type, SettingsAutoRuleAction::SetSimple);
    EXPECT_EQ(t[0]->items, QStringList{"s|1"});
    EXPECT_EQ(t[1]->type, SettingsAutoRuleAction::Remove);
    EXPECT_EQ(t[1]->targetKey, "b");
    EXPECT_EQ(t[1]->condition, "x");
    // Merging would have given two actions. The second section's rule for "u" takes the place of
    // the first one, while "t", which that section does not mention, stays.
    ASSERT_EQ(rules["u"]->actions.size(), 1);
    EXPECT_EQ(rules["u"]->actions[0]->targetKey, "d");

    // the stored form gives the same rules back
    relaunch();
    SettingsWrapper::restoreAutoRuleFromUserDefaults();
    const auto restored = SettingsWrapper::autoRules();
    ASSERT_EQ(restored.keys(), rules.keys());
    for (const QString& trigger : rules.keys())
        EXPECT_EQ(restored[trigger]->serialize(), rules[trigger]->serialize());

    // the set items as built
    ASSERT_TRUE(importText(R"(<s ver="2"><rules>
        <rule trigger="u"><set key="c" mode="combine"><number value="5"/><bool value="0"/><value key="p.q"/><value key="?B|flag"/></set></rule>
      </rules></s>)"));
    // Literal items get a prefix for their node type, and a value node gets v before its key. A
    // key that already carries a ? prefix is kept as it stands: "?B|flag", not "v|?B|flag".
    EXPECT_EQ(SettingsWrapper::autoRules()["u"]->actions[0]->items, QStringList({"n|5", "b|0", "v|p.q", "?B|flag"}));
    EXPECT_EQ(SettingsWrapper::autoRules()["u"]->actions[0]->type, SettingsAutoRuleAction::SetCombined);
}

TEST_F(SettingsImporterTest, ExtraFilesComeOnlyFromTheBuildResources)
{
    QTemporaryDir elsewhere;
    // This file exists and is valid, so in the case that names it by its absolute path, a missing
    // "outside" key is due to the refusal and not to a failed lookup.
    QFile outside(elsewhere.path() + "/outside.xml");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(R"(<s><default><string key="outside" value="1"/></default></s>)");
    outside.close();
    writeResource("good.xml", R"(<s><default><string key="good" value="1"/></default></s>)");
    writeResource("broken.xml", "<s><default>");
    // The cases cover a placeholder, an unclosed placeholder, parent folders, an absolute path and
    // a backslash, which are turned away by their form, and then two plain names that fail on
    // lookup or on parsing.
    const struct {
        QString file;
        const char* logged;
    } cases[] = {
        {"${Caches}/outside.xml", "Custom config ${Caches}/outside.xml refused"},
        {"${Caches/outside.xml", "Missformated settings path: ${Caches/outside.xml"},
        {"../outside.xml", "Custom config ../outside.xml refused"},
        {elsewhere.path() + "/outside.xml", "refused: not a plain resource name"},
        {"sub\\outside.xml", "Custom config sub\\outside.xml refused"},
        {"..", "Custom config .. refused"},
        {"missing.xml", "Custom config missing.xml, not found!"},
        {"broken.xml", "Custom config broken.xml, is not valid XML!"},
    };
    QByteArray configs;
    for (const auto& c : cases)
        configs += "<config file=\"" + c.file.toUtf8() + "\"/>";
    testing_support::LogCapture log;
    // The import as a whole still succeeds. good.xml comes last on purpose: it is applied just
    // when each bad entry before it, and the foreign node, has been passed over without ending the
    // loop.
    ASSERT_TRUE(importText("<s ver=\"1\"><custom_configurations><other/>" + configs
                           + "<config file=\"good.xml\"/></custom_configurations></s>"));
    for (const auto& c : cases)
        EXPECT_TRUE(log.messages(core::LogError).join("\n").contains(c.logged)) << c.logged;
    EXPECT_TRUE(log.contains("Expected 'config' node, hovewer something else found: <other>"));
    EXPECT_FALSE(stored("outside").isValid());
    EXPECT_EQ(stored("good"), QVariant("1"));
}

TEST_F(SettingsImporterTest, SelfIncludingFilesStopWithAnError)
{
    // The files form a loop: settings.xml includes a.xml, that includes b.xml, and b.xml names
    // both of the others again. Each of those two entries is skipped because the file is still
    // being processed further up the chain.
    writeResource("a.xml", R"(<s><default><number key="a" value="1"/></default>
        <custom_configurations><config file="b.xml"/></custom_configurations></s>)");
    writeResource("b.xml", R"(<s><default><number key="b" value="1"/></default>
        <custom_configurations><config file="a.xml"/><config file="settings.xml"/></custom_configurations></s>)");
    testing_support::LogCapture log;
    ASSERT_TRUE(importText(R"(<s ver="1"><custom_configurations><config file="a.xml"/></custom_configurations></s>)"));
    // Stopping the loop does not undo anything: the values of both files are applied.
    EXPECT_EQ(stored("a"), QVariant(1.0));
    EXPECT_EQ(stored("b"), QVariant(1.0));
    EXPECT_TRUE(log.contains("Custom config a.xml includes itself, skipped"));
    EXPECT_TRUE(log.contains("Custom config settings.xml includes itself, skipped"));
}

TEST_F(SettingsImporterTest, ScreenDeletionAndReplacement)
{
    ASSERT_TRUE(importText(R"(<s ver="1">
        <screen name="one" title="first"><label title="l"/></screen>
        <ordered name="two" order="twoOrder"><showValue key="x"/></ordered>
        <screen name="one" title="second"/></s>)"));
    const QVariantMap screens = stored("_S").toMap();
    // A later screen of the same name replaces the earlier one completely. The label of the first
    // is gone and the item list is empty, though still present.
    EXPECT_EQ(screens.value("one").toMap().value("$_t"), QVariant("second"));
    EXPECT_EQ(screens.value("one").toMap().value("$_i"), QVariant(QVariantList()));
    EXPECT_EQ(screens.value("two").toMap().value("$_o"), QVariant("twoOrder"));
    EXPECT_EQ(screens.value("two").toMap().value("$_tp"), QVariant("o"));

    ASSERT_TRUE(importText(R"(<s ver="2"><screen name="one" delete="1"/></s>)"));
    // The new version mentions just the screen it deletes, so "two" remains from the previous
    // import.
    EXPECT_EQ(stored("_S").toMap().keys(), QStringList{"two"});
}

TEST_F(SettingsImporterTest, AnImportWritesThePreferencesAndTheKeychainFileOnce)
{
    QTemporaryDir home;
    auto plistStore = std::make_shared<UserDefaultsStore>(home.path() + "/Preferences/defaults.plist",
                                                          home.path() + "/Keychain/keychain.plist");
    DefaultsStore::setStandard(plistStore);
    ASSERT_TRUE(importFixture("settings-v1.xml"));
    // Makes sure that many keys were written, so that a save count of 1 really shows the writes
    // were gathered into one.
    EXPECT_GT(plistStore->allKeys().size(), 10);
    EXPECT_EQ(plistStore->defaults().saveCount(), 1);
    EXPECT_EQ(plistStore->keychain().saveCount(), 1); // two secrets, one write
    ASSERT_TRUE(importFixture("settings-v2.xml"));
    // The counts run on over the life of the store object, so 2 means one further save for the
    // second import.
    EXPECT_EQ(plistStore->defaults().saveCount(), 2);
    EXPECT_EQ(plistStore->keychain().saveCount(), 2);
    // Opened on the same files after both imports, so the secret it returns must have been in the
    // keychain file.
    const UserDefaultsStore reopened(home.path() + "/Preferences/defaults.plist",
                                     home.path() + "/Keychain/keychain.plist");
    EXPECT_EQ(reopened.secret("sipPassword"), QVariant("s3cret-v2"));
}
