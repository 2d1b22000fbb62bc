/*
 * Turns the XML settings file into the settings dictionary, the auto rules and the secrets, and
 * writes them to the defaults store when the file's version differs from the stored one.
 * importIfNeeded parses the file, copies the stored values and lets one ImportRun change that copy
 * section by section, following extra files as it meets them. Plain values and secrets reach the
 * store only after the run has ended without a grammar error. Auto rules go to SettingsWrapper
 * during the run, so a failed run has to put the stored ones back. Helpers at the top wrap
 * libxml2, whose nodes are borrowed from a Document that must outlive them.
 */
#include "settings/SettingsImporter.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "platform/Bundle.h"
#include "settings/DefaultsKeyPath.h"
#include "settings/DefaultsStore.h"
#include "settings/SettingsAutoRule.h"
#include "settings/SettingsWrapper.h"
#include "settings/UtilsSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <optional>

namespace settings {

// applyConditions upper-cases the file's text before looking it up here, so "less" is accepted as
// "LESS". Entries therefore have to be written in upper case.
const QStringList SettingsImporter::validCmp{
    QStringLiteral("EQUAL"),      QStringLiteral("NOT-EQUAL"),  QStringLiteral("EXISTS"),
    QStringLiteral("NOT-EXISTS"), QStringLiteral("EQUAL-LESS"), QStringLiteral("EQUAL-GREATER"),
    QStringLiteral("LESS"),       QStringLiteral("GREATER"),
};

namespace {

const QString kVersionKey = QStringLiteral("MASTER_SETTINGS_VER");
// The stored form of the auto rules. The import leaves this key out of the dictionary it builds
// and out of its clean-up, because SettingsWrapper writes or clears it at the end.
const QString kAutoRule = QStringLiteral("autoRule");
// Keys the import neither writes back nor removes, although they may turn up among the values read
// from the store.
const QStringList kPlatformKeys{QStringLiteral("NSLanguages"), QStringLiteral("AppleITunesStoreItemKinds"),
                                QStringLiteral("AppleLocale"), QStringLiteral("AppleLanguages"),
                                QStringLiteral("NSInterfaceStyle")};
// Companions sit beside their value under the key plus a suffix: the title of "pin" is "pin$_t"
// and its type code "pin$_st". Deleting a definition walks this list, so a new suffix has to be
// added here or it stays behind.
const QStringList kCompanions{QStringLiteral("$_ph"), QStringLiteral("$_t"), QStringLiteral("$_h"),
                              QStringLiteral("$_k"), QStringLiteral("$_st")};

// A break of the settings grammar: a fault of the build's file, which stops the import.
class SettingsFileError : public core::ProgrammingError {
public:
    using core::ProgrammingError::ProgrammingError;
};

// Ends the whole import, included files too: the exception is caught only in importIfNeeded.
// Faults that should cost a single node are logged and skipped instead.
template <class... Args> [[noreturn]] void fail(const QString& fmt, Args&&... args)
{
    throw SettingsFileError(core::format(fmt, std::forward<Args>(args)...));
}

// Frees the tree with all its nodes, so each xmlNode pointer taken from a Document dies with it.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

// Blank text between elements is dropped; no network access, no entity expansion.
Document parse(const QByteArray& data, QString* error)
{
    // libxml2 keeps the last error between calls; without the reset, a failure that sets no error
    // of its own would be reported with an older message.
    xmlResetLastError();
    Document doc(xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr,
                               XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // A document without a root element counts as a failure, which lets callers use the root
    // without a null check.
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    if (!doc && error) {
        const xmlError* last = xmlGetLastError();
        *error = last && last->message ? QString::fromUtf8(last->message).trimmed() : QStringLiteral("no document");
    }
    return doc;
}

QString nameOf(const xmlNode* node) { return QString::fromUtf8(reinterpret_cast<const char*>(node->name)); }

// Tells a missing attribute (nothing) from an empty one (an empty string), a difference the
// definitions depend on. xmlGetProp returns a copy that has to be freed here.
std::optional<QString> attr(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// For places where a missing and an empty attribute mean the same.
QString attrText(xmlNode* node, const char* name) { return attr(node, name).value_or(QString()); }

// Joins the text of the element and its descendants; an element without content gives an empty
// string.
QString textOf(xmlNode* node)
{
    xmlChar* content = xmlNodeGetContent(node);
    QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    xmlFree(content);
    return text;
}

// Direct children only, in document order, with comments and text left out. The list borrows its
// nodes from the document.
QList<xmlNode*> elementsOf(xmlNode* node)
{
    QList<xmlNode*> list;
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            list << child;
    return list;
}

// The element with its attributes for the log; the value of a password never shows.
QString describeNode(xmlNode* node)
{
    const QString element = nameOf(node);
    // Either the element name or the key can mark the node as secret, so a string element with a
    // secret key is masked too. The generate recipe is masked along with the value.
    const bool secret = element == QLatin1String("password") || core::Askable::isSecretKey(attrText(node, "key"));
    QString text = QLatin1Char('<') + element;
    for (xmlAttr* a = node->properties; a; a = a->next) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(a->name));
        QString value = attrText(node, reinterpret_cast<const char*>(a->name));
        if (secret && (name == QLatin1String("value") || name == QLatin1String("generate")))
            value = QStringLiteral("***");
        text += QStringLiteral(" %1=\"%2\"").arg(name, value);
    }
    return text + QLatin1Char('>');
}

// Far beyond any key or token a settings file needs; the file may come from an operator.
constexpr double kMaxGeneratedDigits = 4096;

// Makes random hex digits from a recipe such as "Hex-U/32": the number after the slash is the
// digit count, and a capital U anywhere asks for upper case. 32 digits take 16 random bytes; an
// odd count loses its last digit, so 5 gives 2 bytes and 4 digits. A recipe without the "Hex-"
// prefix gives nothing, while one without a slash stops the import.
std::optional<QString> generatedValue(xmlNode* node, const QString& recipe)
{
    if (!recipe.startsWith(QLatin1String("Hex-")))
        return std::nullopt;
    const qsizetype slash = recipe.indexOf(QLatin1Char('/'));
    if (slash < 0)
        fail(QStringLiteral("Wrong format"));
    const double length = UtilsSettings::doubleValue(recipe.mid(slash + 1));
    // Also refuses NaN; below 2 makes an empty value, as before.
    if (!(length <= kMaxGeneratedDigits)) {
        LOGE("Generated length out of range: %@", describeNode(node));
        fail(QStringLiteral("Wrong format"));
    }
    // The conversion to int comes after the range check, since converting a double that does not
    // fit an int is undefined.
    const int digits = length < 2 ? 0 : int(length);
    if (digits < 2)
        return QString();
    QByteArray bytes(digits / 2, Qt::Uninitialized);
    // The system generator is the operating system's random source, which suits keys and tokens; a
    // seeded generator would make them predictable.
    for (char& b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    const QString hex = QString::fromLatin1(bytes.toHex());
    return recipe.contains(QLatin1Char('U')) ? hex.toUpper() : hex;
}

// The position in the list is the number stored under "$_k", so "url" gives 3 and "phone" 5.
// Reordering the names would change the meaning of numbers already stored.
int keyboardNumber(const QString& text)
{
    static const QStringList names{
        QStringLiteral("default"), QStringLiteral("ascii"),   QStringLiteral("numbersAndPunc"), QStringLiteral("url"),
        QStringLiteral("number"),  QStringLiteral("phone"),   QStringLiteral("namePhone"),      QStringLiteral("email"),
        QStringLiteral("decimal"), QStringLiteral("twitter"),
    };
    const qsizetype index = names.indexOf(text);
    if (index < 0)
        fail(QStringLiteral("Unknown keyboard type"));
    return int(index);
}

// A missing entry or one holding something else is replaced by an empty dictionary, so the result
// is not null. The pointer leads into settings and must not be kept across a change of that map's
// own keys.
QVariantMap* ensuredDictionary(QVariantMap& settings, const QString& key)
{
    if (QVariantMap* dict = keypath::dictionaryIn(settings[key]))
        return dict;
    settings[key] = QVariantMap();
    return keypath::dictionaryIn(settings[key]);
}

// One application of a settings file (and the extra files it includes) to the settings being built.
class ImportRun {
public:
    // Works directly on the caller's dictionary and keeps only a reference, so that dictionary has
    // to outlive the run.
    ImportRun(QVariantMap& settings, const QString& resourcesFolder)
        : settings(settings)
        , resourcesFolder(resourcesFolder)
    {
    }

    void applyFile(xmlNode* root, const QString& path)
    {
        // The stack holds the files being applied at this moment, not all those seen. A file may
        // thus be included twice in a row, but not from within itself.
        includeStack << QFileInfo(path).canonicalFilePath();
        applySections(root);
        includeStack.removeLast();
    }

    // Secret name -> value, or nothing for a removal; the last operation on a name wins.
    QMap<QString, std::optional<QString>> secrets;

private:
    void applySections(xmlNode* root)
    {
        // Sections take effect in document order, so a later one overrides an earlier one, and an
        // included file applies at the point where it is named. Sections with other names are
        // passed over silently.
        for (xmlNode* section : elementsOf(root)) {
            const QString name = nameOf(section);
            if (name == QLatin1String("default"))
                applyDefinitions(section, settings, QString(), false);
            else if (name == QLatin1String("screen"))
                applyTopScreen(section, QStringLiteral("s"));
            else if (name == QLatin1String("ordered"))
                applyTopScreen(section, QStringLiteral("o"));
            else if (name == QLatin1String("conditions"))
                applyConditions(section);
            else if (name == QLatin1String("rules"))
                applyRules(section);
            else if (name == QLatin1String("custom_configurations"))
                applyCustomConfigurations(section);
        }
    }

    // --- value definitions ---

    void applyDefinitions(xmlNode* parent, QVariantMap& root, const QString& prefix, bool inList)
    {
        for (xmlNode* node : elementsOf(parent))
            applyDefinition(node, root, prefix, inList);
    }

    // Applies one definition to root. The prefix is the path of the enclosing dict nodes: a
    // password "pw" inside a dict "acc" becomes the secret "acc.pw". The branches go from delete,
    // through nodes without a value, to typed values, and each of the first two returns early.
    void applyDefinition(xmlNode* node, QVariantMap& root, const QString& prefix, bool inList)
    {
        const std::optional<QString> key = attr(node, "key");
        if (!key) {
            LOGE("Defined node without key: %@", describeNode(node));
            fail(QStringLiteral("Check xml"));
        }
        // For the key "balance.type" the components are "balance" and the last part is "type".
        // Missing dictionaries on the way are created; a plain value on the way makes the node be
        // skipped, not the import fail.
        QStringList components = key->split(QLatin1Char('.'));
        const QString last = components.takeLast();
        QVariantMap* dict = keypath::dictionaryAt(root, components);
        if (!dict) {
            LOGE("Wrong overwrite: %@", describeNode(node));
            return;
        }
        const QString element = nameOf(node);
        const QString fullPath = prefix.isEmpty() ? *key : prefix + QLatin1Char('.') + *key;
        // A password's value is not among the plain settings, so its type code is the only trace
        // of it here. It has to be read before the delete branch removes the companions, otherwise
        // the secret would be left behind.
        const bool wasPassword = dict->value(last + QStringLiteral("$_st")).toString() == QLatin1String("p");

        if (attrText(node, "delete") == QLatin1String("1")) {
            dict->remove(last);
            for (const QString& suffix : kCompanions)
                dict->remove(last + suffix);
            // The old type code counts as well as the element name, so deleting a former password
            // through a string element also drops its secret.
            if (wasPassword || element == QLatin1String("password"))
                secrets.insert(fullPath, std::nullopt);
            return;
        }

        // A generate attribute takes precedence over value. If its recipe is not recognised, the
        // node goes on as one without a value.
        std::optional<QString> value = attr(node, "value");
        if (const auto recipe = attr(node, "generate"))
            value = generatedValue(node, *recipe);

        // An empty value attribute does not come here, as it still is a value. An array or dict is
        // built from its children; any other element without a value removes the stored value but
        // leaves its companions.
        if (!value) {
            if (element == QLatin1String("array")) {
                // Replaces the old list as a whole. An array nested in a dict node is first built
                // into the fresh dictionary and then merged, where it is appended to an old list
                // of the same key.
                dict->insert(last, buildList(node));
                dict->insert(last + QStringLiteral("$_st"), QStringLiteral("a"));
            } else if (element == QLatin1String("dict")) {
                // The children are collected separately and then merged, so keys of the old
                // dictionary that the file does not mention survive.
                QVariantMap fresh;
                applyDefinitions(node, fresh, fullPath, inList);
                // The subscript creates an invalid entry when the key is new; only a valid value
                // that is no dictionary is logged as overwritten. The reference is used up before
                // the type code is inserted below.
                QVariant& existing = (*dict)[last];
                if (QVariantMap* old = keypath::dictionaryIn(existing)) {
                    keypath::deepMerge(*old, fresh);
                } else {
                    if (existing.isValid())
                        LOGE("Wrong overwrite: %@", describeNode(node));
                    existing = fresh;
                }
                dict->insert(last + QStringLiteral("$_st"), QStringLiteral("m"));
            } else {
                dict->remove(last);
                if (wasPassword || element == QLatin1String("password"))
                    secrets.insert(fullPath, std::nullopt);
            }
            return;
        }

        // Maps the element name to the code stored under "$_st". Array and dict are not listed, so
        // either of them with a value attribute stops the import.
        static const QHash<QString, QString> typeCodes{
            {QStringLiteral("string"), QStringLiteral("s")},   {QStringLiteral("number"), QStringLiteral("n")},
            {QStringLiteral("bool"), QStringLiteral("b")},     {QStringLiteral("digits"), QStringLiteral("d")},
            {QStringLiteral("password"), QStringLiteral("p")}, {QStringLiteral("phone"), QStringLiteral("h")},
            {QStringLiteral("country"), QStringLiteral("c")},
        };
        const auto code = typeCodes.constFind(element);
        if (code == typeCodes.cend()) {
            LOGE("Unknown node type:%@", element);
            fail(QStringLiteral("Check xml"));
        }
        // List entries have no key path of their own, hence no distinct name to file a secret
        // under.
        if (*code == QLatin1String("p") && inList) {
            LOGE("A password inside a list cannot be kept as a secret, left out: %@", describeNode(node));
            return;
        }
        const std::pair<const char*, const char*> companions[]
            = {{"placeholder", "$_ph"}, {"title", "$_t"}, {"hint", "$_h"}};
        // Only attributes that are present are written, so a title from an earlier import stays
        // when the new definition has none. An empty attribute does overwrite it.
        for (const auto& [attribute, suffix] : companions)
            if (const auto text = attr(node, attribute))
                dict->insert(last + QLatin1String(suffix), *text);
        if (const auto keyboard = attr(node, "keyboardType"))
            dict->insert(last + QStringLiteral("$_k"), keyboardNumber(*keyboard));

        // Only numbers and booleans are converted. Digits and phones stay text: "007" as digits
        // keeps its zeros, which a number stored as a double could not.
        if (*code == QLatin1String("n"))
            dict->insert(last, UtilsSettings::doubleValue(*value));
        else if (*code == QLatin1String("b"))
            dict->insert(last, UtilsSettings::boolValue(*value));
        else if (*code == QLatin1String("p")) {
            dict->remove(last); // a clear copy from an older store must not stay
            secrets.insert(fullPath, *value);
        } else
            dict->insert(last, *value);
        // Passwords get their code too, which is how a later import recognises that the key has a
        // secret.
        dict->insert(last + QStringLiteral("$_st"), *code);
    }

    // Entries take their value from the element text, not from an attribute. The explicit QVariant
    // around a nested list matters: appending a bare QVariantList would splice in its elements,
    // turning 1, (2, 3) into 1, 2, 3. An unknown element stops the import.
    QVariantList buildList(xmlNode* node)
    {
        QVariantList list;
        for (xmlNode* child : elementsOf(node)) {
            const QString element = nameOf(child);
            if (element == QLatin1String("string"))
                list << textOf(child);
            else if (element == QLatin1String("number"))
                list << UtilsSettings::doubleValue(textOf(child));
            else if (element == QLatin1String("bool"))
                list << UtilsSettings::boolValue(textOf(child));
            else if (element == QLatin1String("array"))
                list << QVariant(buildList(child));
            else if (element == QLatin1String("dict")) {
                QVariantMap fresh;
                // The dictionary's own keys may be dotted as usual. The last argument marks
                // everything below as being in a list, which also holds for dicts nested further
                // down.
                applyDefinitions(child, fresh, QString(), true);
                list << QVariant(fresh);
            } else {
                LOGE("Illegal node type in array:%@", element);
                fail(QStringLiteral("Check xml"));
            }
        }
        return list;
    }

    // --- screens ---

    void applyTopScreen(xmlNode* node, const QString& kind)
    {
        const std::optional<QString> name = attr(node, "name");
        if (!name) {
            LOGE("Attribute 'name' must exist for screen node: %@", describeNode(node));
            return;
        }
        // Top-level screens are kept by name under "_S". A later screen of the same name replaces
        // the earlier one completely, items included.
        QVariantMap* screens = ensuredDictionary(settings, QStringLiteral("_S"));
        if (attrText(node, "delete") == QLatin1String("1")) {
            screens->remove(*name);
            return;
        }
        // Always has a value at this point, because the name was checked above and that is the
        // only thing buildScreen refuses.
        const auto screen = buildScreen(node, kind);
        ensuredDictionary(settings, QStringLiteral("_S"))->insert(*name, *screen);
    }

    // Builds the dictionary of a screen and, through buildItem, of the screens nested in it. Kind
    // is "s" for a plain and "o" for an ordered screen; only the latter keeps an order text.
    std::optional<QVariantMap> buildScreen(xmlNode* node, const QString& kind)
    {
        const std::optional<QString> name = attr(node, "name");
        if (!name) {
            LOGE("Attribute 'name' must exist for screen node: %@", describeNode(node));
            return std::nullopt;
        }
        QVariantMap screen{{QStringLiteral("$_n"), *name}, {QStringLiteral("$_tp"), kind}};
        if (const auto title = attr(node, "title"))
            screen.insert(QStringLiteral("$_t"), *title);
        insertIfNotEmpty(screen, QStringLiteral("$_v"), attrText(node, "isVisible"));
        insertIfNotEmpty(screen, QStringLiteral("$_e"), attrText(node, "isEnabled"));
        insertIfNotEmpty(screen, QStringLiteral("_p"), attrText(node, "class"));
        if (const auto mode = attr(node, "topBarMode"))
            screen.insert(QStringLiteral("_m"), int(UtilsSettings::doubleValue(*mode)));
        if (kind == QLatin1String("o"))
            if (const auto order = attr(node, "order"))
                screen.insert(QStringLiteral("$_o"), *order);
        QVariantList items;
        // Items keep their document order. A child that buildItem refuses is left out, and the
        // screen stays usable without it.
        for (xmlNode* child : elementsOf(node))
            if (const auto item = buildItem(child))
                items << *item;
        screen.insert(QStringLiteral("$_i"), items);
        return screen;
    }

    static void insertIfNotEmpty(QVariantMap& dict, const QString& key, const QString& value)
    {
        if (!value.isEmpty())
            dict.insert(key, value);
    }

    // Stores the condition texts as written; nothing is evaluated during the import. An empty
    // attribute leaves no key at all.
    static void insertConditions(QVariantMap& dict, xmlNode* node)
    {
        insertIfNotEmpty(dict, QStringLiteral("$_v"), attrText(node, "isVisible"));
        insertIfNotEmpty(dict, QStringLiteral("$_hv"), attrText(node, "isHintVisible"));
        insertIfNotEmpty(dict, QStringLiteral("$_e"), attrText(node, "isEnabled"));
    }

    // Returns nothing for an item that is deleted, unknown or lacks a required attribute, so a
    // faulty item costs only itself. Nested screens return early because buildScreen reads their
    // conditions.
    std::optional<QVariantMap> buildItem(xmlNode* node)
    {
        const QString element = nameOf(node);
        if (element == QLatin1String("screen") || element == QLatin1String("ordered")) {
            if (attrText(node, "delete") == QLatin1String("1"))
                return std::nullopt;
            return buildScreen(node, element == QLatin1String("screen") ? QStringLiteral("s") : QStringLiteral("o"));
        }
        QVariantMap item;
        // Reads a required attribute and logs its absence. The message is formatted first and then
        // logged through "%@", so that percent signs in the node's own text are not taken as
        // placeholders.
        const auto require = [&](const char* attribute, const char* message) -> std::optional<QString> {
            auto value = attr(node, attribute);
            if (!value)
                LOGE("%@", core::format(QString::fromLatin1(message), describeNode(node)));
            return value;
        };
        if (element == QLatin1String("editValue") || element == QLatin1String("showValue")) {
            const bool edit = element == QLatin1String("editValue");
            const auto key = require("key",
                                     edit ? "No 'key' in editValue node, this is xml corruption: %@"
                                          : "No 'key' in showValue node, this is xml corruption: %@");
            if (!key)
                return std::nullopt;
            item.insert(QStringLiteral("$_tp"), edit ? QStringLiteral("e") : QStringLiteral("v"));
            item.insert(QStringLiteral("$_n"), *key);
        } else if (element == QLatin1String("label")) {
            const auto title = require("title", "No 'title' in label node, this is xml corruption: %@");
            if (!title)
                return std::nullopt;
            item.insert(QStringLiteral("$_tp"), QStringLiteral("l"));
            item.insert(QStringLiteral("$_t"), *title);
        } else if (element == QLatin1String("button")) {
            const auto title = require("title", "No 'title' in button node, this is xml corruption: %@");
            if (!title)
                return std::nullopt;
            const auto parent = require("parent", "No 'parent' in button node, this is xml corruption: %@");
            if (!parent)
                return std::nullopt;
            // The first character of the parent says how it is to be read, so a name without one
            // of the three prefixes cannot be used and the button is dropped.
            if (!parent->startsWith(QLatin1Char('+')) && !parent->startsWith(QLatin1Char('-'))
                && !parent->startsWith(QLatin1Char('?'))) {
                LOGE("Parent field has no prefix +,-,? in button node, this is xml corruption: %@", describeNode(node));
                return std::nullopt;
            }
            const auto selector = require("selector", "No 'selector' in button node, this is xml corruption: %@");
            if (!selector)
                return std::nullopt;
            item.insert(QStringLiteral("$_tp"), QStringLiteral("b"));
            item.insert(QStringLiteral("$_t"), *title);
            item.insert(QStringLiteral("_p"), *parent);
            item.insert(QStringLiteral("_s"), *selector);
        } else if (element == QLatin1String("http")) {
            const auto key = require("key", "No 'key' in http node, this is xml corruption: %@");
            if (!key)
                return std::nullopt;
            const QString external = attrText(node, "external");
            item.insert(QStringLiteral("$_tp"), QStringLiteral("h"));
            item.insert(QStringLiteral("$_n"), *key);
            // The flag is stored in either case, "0" standing for a missing or empty attribute.
            item.insert(QStringLiteral("_p"), external.isEmpty() ? QStringLiteral("0") : external);
        } else if (element == QLatin1String("choose")) {
            const auto key = require("key", "No 'key' in choose node, this is xml corruption: %@");
            if (!key)
                return std::nullopt;
            item.insert(QStringLiteral("$_tp"), QStringLiteral("c"));
            // Dots in the key become exclamation marks, so "balance.type" is stored as the name
            // "balance!type". Code that needs the key path has to turn them back.
            item.insert(QStringLiteral("$_n"), QString(*key).replace(QLatin1Char('.'), QLatin1Char('!')));
            insertIfNotEmpty(item, QStringLiteral("$_t"), attrText(node, "title"));
            // A source may be given together with fixed items; both are stored.
            if (const auto source = attr(node, "source"))
                item.insert(QStringLiteral("_p"), *source);
            item.insert(QStringLiteral("$_i"), buildChoices(node));
        } else {
            LOGE("Unrecognized node, ignored: %@", describeNode(node));
            return std::nullopt;
        }
        insertConditions(item, node);
        return item;
    }

    // A choice needs a non-empty value, so an empty string cannot be offered as a choice. The
    // title is optional.
    QVariantList buildChoices(xmlNode* node)
    {
        QVariantList choices;
        for (xmlNode* child : elementsOf(node)) {
            if (nameOf(child) != QLatin1String("item")) {
                LOGW("Unexpected node: %@", describeNode(child));
                continue;
            }
            const QString value = attrText(child, "value");
            if (value.isEmpty()) {
                LOGE("No 'value' attribute, node skipped: %@", describeNode(child));
                continue;
            }
            QVariantMap choice{{QStringLiteral("$_tp"), QStringLiteral("i")}, {QStringLiteral("$_i"), value}};
            if (const auto title = attr(child, "title"))
                choice.insert(QStringLiteral("$_t"), *title);
            insertConditions(choice, child);
            choices << choice;
        }
        return choices;
    }

    // --- named conditions ---

    void applyConditions(xmlNode* section)
    {
        // The pointer is kept for the whole loop, which is valid because the loop changes only
        // this inner dictionary and adds nothing to settings itself.
        QVariantMap* conditions = ensuredDictionary(settings, QStringLiteral("_C"));
        for (xmlNode* node : elementsOf(section)) {
            if (nameOf(node) != QLatin1String("condition")) {
                LOGE("Expected 'condition' node, hovewer something else found: %@", describeNode(node));
                continue;
            }
            const std::optional<QString> name = attr(node, "name");
            if (!name) {
                LOGE("Name expected for condition, %@", describeNode(node));
                continue;
            }
            if (attrText(node, "delete") == QLatin1String("1")) {
                conditions->remove(*name);
                continue;
            }
            const QString op = attr(node, "operator").value_or(QStringLiteral("and")).toLower();
            if (op != QLatin1String("and") && op != QLatin1String("or")) {
                LOGE("Allowed operator is OR/AND for condition %@, but found %@", *name, op);
                continue;
            }
            // A condition is a list with the operator first and the comparisons after it, for
            // example "and" followed by a dictionary with key, val and cmp. Faulty comparisons are
            // dropped while the others stay. A later condition of the same name replaces the whole
            // list.
            QVariantList condition{op};
            for (xmlNode* itemNode : elementsOf(node)) {
                const QString cmp = attr(itemNode, "compare").value_or(QStringLiteral("EQUAL")).toUpper();
                if (!SettingsImporter::validCmp.contains(cmp)) {
                    LOGE("Compare operation %@ is not valid in:%@ !", cmp, describeNode(itemNode));
                    continue;
                }
                const QString key = attrText(itemNode, "key");
                const QString value = attrText(itemNode, "value");
                // The value is required for every comparison, also for EXISTS and NOT-EXISTS;
                // without one the comparison is skipped.
                if (key.isEmpty() || value.isEmpty()) {
                    LOGE("Both 'key' and 'value' must exist in %@", describeNode(itemNode));
                    continue;
                }
                condition << QVariantMap{
                    {QStringLiteral("key"), key}, {QStringLiteral("val"), value}, {QStringLiteral("cmp"), cmp}};
            }
            conditions->insert(*name, condition);
        }
    }

    // --- auto rules ---

    void applyRules(xmlNode* section)
    {
        // Rules are gathered per trigger and handed over together at the end of the section. Two
        // rules for one trigger become one, with the actions of the first before those of the
        // second. A rule without a trigger is skipped, but a foreign element stops the import.
        QMap<QString, std::shared_ptr<SettingsAutoRule>> rules;
        for (xmlNode* node : elementsOf(section)) {
            if (nameOf(node) != QLatin1String("rule"))
                fail(QStringLiteral("Unknown node type:%@"), nameOf(node));
            const std::optional<QString> trigger = attr(node, "trigger");
            if (!trigger) {
                LOGE("No 'trigger' attribute for rule, skipping:%@", describeNode(node));
                continue;
            }
            auto rule = std::make_shared<SettingsAutoRule>();
            for (xmlNode* actionNode : elementsOf(node))
                rule->addAction(buildAction(actionNode));
            if (auto earlier = rules.value(*trigger))
                earlier->mergeWith(*rule);
            else
                rules.insert(*trigger, rule);
        }
        SettingsWrapper::addAutoRules(rules);
    }

    // Translates an action node into the item texts that SettingsAutoRuleAction reads: a number 5
    // becomes "n|5" and a value with key "a.b" becomes "v|a.b". A remove action needs no mode or
    // items, whereas a set action with a missing or unknown mode stops the import.
    static std::shared_ptr<SettingsAutoRuleAction> buildAction(xmlNode* node)
    {
        auto action = std::make_shared<SettingsAutoRuleAction>();
        action->targetKey = attrText(node, "key");
        action->condition = attrText(node, "condition");
        const QString element = nameOf(node);
        if (element == QLatin1String("remove")) {
            action->type = SettingsAutoRuleAction::Remove;
            return action;
        }
        if (element != QLatin1String("set"))
            fail(QStringLiteral("Unknown rule action:%@"), element);
        const QString mode = attrText(node, "mode");
        if (mode == QLatin1String("simple"))
            action->type = SettingsAutoRuleAction::SetSimple;
        else if (mode == QLatin1String("combine"))
            action->type = SettingsAutoRuleAction::SetCombined;
        else
            fail(QStringLiteral("Unknonw mode: %@"), mode);
        for (xmlNode* itemNode : elementsOf(node)) {
            const QString kind = nameOf(itemNode);
            if (kind == QLatin1String("string"))
                action->items << QStringLiteral("s|") + attrText(itemNode, "value");
            else if (kind == QLatin1String("number"))
                action->items << QStringLiteral("n|") + attrText(itemNode, "value");
            else if (kind == QLatin1String("bool"))
                action->items << QStringLiteral("b|") + attrText(itemNode, "value");
            else if (kind == QLatin1String("value")) {
                const QString key = attrText(itemNode, "key");
                // A key that begins with a question mark already carries its own marker and is
                // stored unchanged.
                action->items << (key.startsWith(QLatin1Char('?')) ? key : QStringLiteral("v|") + key);
            } else
                fail(QStringLiteral("Unknown action item: %@"), kind);
        }
        return action;
    }

    // --- extra files ---

    void applyCustomConfigurations(xmlNode* section)
    {
        for (xmlNode* node : elementsOf(section)) {
            if (nameOf(node) != QLatin1String("config")) {
                LOGE("Expected 'config' node, hovewer something else found: %@", describeNode(node));
                continue;
            }
            const QString file = attrText(node, "file");
            const QString condition = attrText(node, "condition");
            // Evaluated against the settings as built so far. A value defined further down the
            // file does not count yet, so the order of the sections decides which extra files
            // apply.
            if (!condition.isEmpty() && !UtilsSettings::unparseAndEvaluateCondition(condition, settings)) {
                LOGI("Skipping custom config: %@, conditions not meet.", file);
                continue;
            }
            if (file.startsWith(QLatin1String("${"))) {
                if (!file.contains(QLatin1Char('}')))
                    LOGE("Missformated settings path: %@", file);
                else
                    LOGE("Custom config %@ refused: extra settings files come from the build's resources only", file);
                continue;
            }
            // Only a bare file name is accepted, so the path below stays directly in the resources
            // folder. The test for two dots is a plain text search and also refuses a name like
            // "a..b.xml".
            if (file.isEmpty() || file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\'))
                || file.contains(QLatin1String(".."))) {
                LOGE("Custom config %@ refused: not a plain resource name", file);
                continue;
            }
            const QString path = resourcesFolder + QLatin1Char('/') + file;
            QFile input(path);
            if (!input.open(QIODevice::ReadOnly)) {
                LOGE("Custom config %@, not found!", file);
                continue;
            }
            // An unreadable or malformed extra file is only skipped, but a grammar error inside a
            // well-formed one still stops the whole import. The document lives until the end of
            // this pass, so its nodes remain valid during applyFile.
            const Document doc = parse(input.readAll(), nullptr);
            if (!doc) {
                LOGE("Custom config %@, is not valid XML!", file);
                continue;
            }
            // Canonical paths are compared, so a symbolic link to an open file is recognised as
            // well. If a.xml includes b.xml and that names a.xml again, the second a.xml is
            // skipped and the rest of b.xml goes on.
            if (includeStack.contains(QFileInfo(path).canonicalFilePath())) {
                LOGE("Custom config %@ includes itself, skipped", file);
                continue;
            }
            applyFile(xmlDocGetRootElement(doc.get()), path);
            LOGI("Loaded & applied custom config:%@", file);
        }
    }

    QVariantMap& settings;
    QString resourcesFolder;
    QStringList includeStack;
};

} // namespace

SettingsImporter::SettingsImporter()
    : SettingsImporter(platform::Bundle::settingsFile(), platform::Bundle::resourcesPath())
{
}

SettingsImporter::SettingsImporter(const QString& settingsFile, const QString& resourcesFolder)
    : settingsFile(settingsFile)
    , resourcesFolder(resourcesFolder)
{
}

// True only when new settings were written. False covers both an unchanged version and a failure,
// so callers cannot tell these apart from the result.
bool SettingsImporter::importIfNeeded()
{
    auto store = DefaultsStore::standard();
    QString error;
    Document doc;
    QFile input(settingsFile);
    if (input.open(QIODevice::ReadOnly))
        doc = parse(input.readAll(), &error);
    else
        error = core::format(QStringLiteral("cannot read %@"), settingsFile);
    if (!doc) {
        LOGE("Error while parsing settings.xml: %@", error);
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());

    const QVariant storedVersion = store->value(kVersionKey);
    LOGI("Master settings version %@", storedVersion);
    const std::optional<QString> version = attr(root, "ver");
    // Versions are compared as text for equality, not by order: going from "12" back to "11"
    // imports again. A file without a version is imported on each call. When nothing is imported,
    // the rules are loaded from the store, since they are applied from memory.
    if (storedVersion.isValid() && version && storedVersion.toString() == *version) {
        SettingsWrapper::restoreAutoRuleFromUserDefaults();
        LOGI("No settings import needed");
        return false;
    }

    // The untouched copy is compared with the result later, to find keys that have disappeared.
    // The import starts from the stored values, so settings the file does not mention are kept.
    const QVariantMap before = store->dictionaryRepresentation();
    settings_ = before;
    settings_.remove(kAutoRule);
    // Without a version in the file, the old number must go, or it would describe settings that
    // did not come from it.
    if (version)
        settings_.insert(kVersionKey, *version);
    else
        settings_.remove(kVersionKey);
    // Rules are rebuilt entirely from the file, unlike the values; old ones left in memory would
    // run next to the new ones.
    SettingsWrapper::clearAutoRules();

    ImportRun run(settings_, resourcesFolder);
    try {
        run.applyFile(root, settingsFile);
    } catch (const SettingsFileError& fault) {
        // The store keeps the settings of the last good import, so their rules go on applying.
        SettingsWrapper::clearAutoRules();
        SettingsWrapper::restoreAutoRuleFromUserDefaults();
        settings_.clear();
        LOGE("Settings file %@ breaks the settings grammar (%@), nothing imported", settingsFile, fault.message());
        return false;
    }

    for (const QString& key : kPlatformKeys)
        settings_.remove(key);
    // Removes clear copies that the run could not reach. A password inside a dict node is taken
    // out of the fresh dictionary only, and the merge would keep an old clear "acc.pw"; this pass
    // deletes it by its full path before anything is stored.
    for (auto it = run.secrets.cbegin(); it != run.secrets.cend(); ++it)
        keypath::removeValueAt(settings_, it.key());

    // One write of the preferences file for the whole import.
    const DefaultsStore::Batch batch(*store);
    for (auto it = settings_.cbegin(); it != settings_.cend(); ++it)
        store->setValue(it.key(), it.value());
    // Keys that were in the store but not in the result were deleted by the file. The platform
    // keys and the rules were taken out of the result on purpose, so their absence must not count
    // as a deletion.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!settings_.contains(it.key()) && !kPlatformKeys.contains(it.key()) && it.key() != kAutoRule)
            store->remove(it.key());
    // An empty rule set clears the stored rules, as otherwise the next start with the same version
    // would restore the old ones.
    if (SettingsWrapper::autoRules().isEmpty())
        SettingsWrapper::clearAutoRulesStoredInUserDefaults();
    else
        SettingsWrapper::storeAutoRuleInUserDefaults();
    // An entry without a value is a removal; an entry with an empty string is still stored as a
    // secret.
    for (auto it = run.secrets.cbegin(); it != run.secrets.cend(); ++it) {
        if (it.value())
            store->setSecret(it.key(), *it.value());
        else
            store->removeSecret(it.key());
    }
    store->synchronize();
    LOGI("New settings imported");
    return true;
}

} // namespace settings
