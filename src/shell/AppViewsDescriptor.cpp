/*
 * Builds the "more" menu as parallel string lists, one element per visible entry, from a table of
 * built-in and configured entries and an order of keys. The constructor fills the lists from
 * "more.items", or from the default order while that setting is empty. In the second case a timer
 * drives cyclicCheck, which looks for the setting again until it has a value or the limit is
 * reached. The filling itself happens in createPropertiesWith, which ends with itemsChanged;
 * itemAt puts one entry together again from the lists.
 */
#include "shell/AppViewsDescriptor.h"

#include "core/Format.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "shell/DorvoViews.h"
#include "shell/ShellSettings.h"

#include <QCoreApplication>
#include <QTimer>

namespace shell {

// These are keys of the table made by loadItems. The built-in "callback" is not among them, so it
// appears only when "more.items" names it.
const QString AppViewsDescriptor::DefaultOrder
    = QStringLiteral("profile,voicemail,social,dialpad,settings,topup,help,tellafriend");

namespace {

QString localized(const QString& key) { return QCoreApplication::translate("Localizable", key.toUtf8().constData()); }

// Derives the image names from two stems, as menu and bar may differ: "my_profile" with the bar
// stem "user" gives "my_profile_tag", "my_profile_gradient" and "my_profile_seam", but
// "user_small" and "user_active_small".
AppViewsDescriptorItem builtIn(const QString& stem, const QString& cellImage, const QString& title,
                               const QString& selector, const QString& barStem, const QString& badge)
{
    return AppViewsDescriptorItem::cellImgNam(cellImage, localized(title), selector, barStem + QLatin1String("_small"),
                                              barStem + QLatin1String("_active_small"), badge,
                                              stem + QLatin1String("_tag"), stem + QLatin1String("_gradient"),
                                              stem + QLatin1String("_seam"));
}

} // namespace

AppViewsDescriptor::AppViewsDescriptor(QObject* parent)
    : QObject(parent)
{
    cyclicTimer_ = new QTimer(this);
    // Fires once per start, so cyclicCheck decides each time whether to wait again.
    cyclicTimer_->setSingleShot(true);
    cyclicTimer_->setInterval(1000);
    connect(cyclicTimer_, &QTimer::timeout, this, &AppViewsDescriptor::cyclicCheck);

    const QHash<QString, AppViewsDescriptorItem> items = loadItems();
    topBarItems_ = loadTopBarItems();
    const QString order = ShellSettings::value(QStringLiteral("more.items")).toString();
    if (!order.isEmpty()) {
        // Nobody can be connected to itemsChanged during construction, so the creator has to read
        // the lists itself the first time.
        createPropertiesWith(items, order);
        return;
    }
    createPropertiesWith(items, DefaultOrder);
    cyclicTimer_->start();
}

QHash<QString, AppViewsDescriptorItem> AppViewsDescriptor::loadItems() const
{
    QHash<QString, AppViewsDescriptorItem> items;
    // A missing setting converts to 0 and gives the singular title.
    const bool multi = ShellSettings::userDefault(QStringLiteral("useMultiAccounts")).toLongLong() != 0;
    AppViewsDescriptorItem profile
        = builtIn(QStringLiteral("my_profile"), QStringLiteral("user_icon"),
                  multi ? QStringLiteral("Accounts") : QStringLiteral("Account"),
                  QStringLiteral("requestProfileViewCtrl"), QStringLiteral("user"), QString(""));
    items.insert(QStringLiteral("profile"), profile);
    items.insert(QStringLiteral("voicemail"),
                 builtIn(QStringLiteral("voicemail"), QStringLiteral("voicemail_icon"), QStringLiteral("Voicemail"),
                         QStringLiteral("requestVoiceMailViewCtrl"), QStringLiteral("voicemail"),
                         QStringLiteral("bk_vm")));
    // Made without builtIn, because these bar images lack the "_small" ending it would append.
    items.insert(QStringLiteral("social"),
                 AppViewsDescriptorItem::cellImgNam(
                     QStringLiteral("button_round_facebookPlus_blue"), localized(QStringLiteral("Social Hub")),
                     QStringLiteral("requestSocialHubViewCtrl"), QStringLiteral("ctBar_social"),
                     QStringLiteral("ctBar_social_active"), QStringLiteral("bk_sn"), QStringLiteral("_tag"),
                     QStringLiteral("_gradient"), QStringLiteral("_seam")));
    items.insert(QStringLiteral("dialpad"),
                 builtIn(QStringLiteral("dialpad"), QStringLiteral("dialpad_icon"), QStringLiteral("Dialpad"),
                         QStringLiteral("requestDialpadViewCtrl"), QStringLiteral("dialpad"), QString("")));
    items.insert(QStringLiteral("settings"),
                 builtIn(QStringLiteral("settings"), QStringLiteral("settings_icon"), QStringLiteral("Settings"),
                         QStringLiteral("requestSettingsViewCtrl"), QStringLiteral("settings"), QString("")));
    items.insert(QStringLiteral("callback"),
                 builtIn(QStringLiteral("callback"), QStringLiteral("callback_icon"), QStringLiteral("Callback"),
                         QStringLiteral("requestCallbackViewCtrl"), QStringLiteral("callback"), QString("")));
    items.insert(QStringLiteral("topup"),
                 builtIn(QStringLiteral("addons"), QStringLiteral("addons_icon"), QStringLiteral("Top up"),
                         QStringLiteral("requestCreditsViewCtrl"), QStringLiteral("addons"), QString("")));
    items.insert(QStringLiteral("help"),
                 builtIn(QStringLiteral("help"), QStringLiteral("help_icon"), QStringLiteral("Help"),
                         QStringLiteral("requestHelpViewCtrl"), QStringLiteral("help"), QString("")));
    items.insert(QStringLiteral("tellafriend"),
                 AppViewsDescriptorItem::cellImgNam(
                     QStringLiteral("button_round_tell_blue"), localized(QStringLiteral("Tell Friends")),
                     QStringLiteral("requestTellAFriendViewCtrl"), QStringLiteral("ctBar_tell_friends"),
                     QStringLiteral("ctBar_tell_friends_active"), QString(""), QStringLiteral("_tag"),
                     QStringLiteral("_gradient"), QStringLiteral("_seam")));

    const QVariant urls = ShellSettings::userDefault(QStringLiteral("more.urls"));
    // An absent setting is normal and stays quiet. A value of another kind, such as a string, is
    // logged, and toMap then yields an empty map, so the loop below does nothing.
    if (urls.isValid() && urls.typeId() != QMetaType::QVariantMap)
        LOGE("The setting more.urls is not a dictionary: %@", urls);
    const QVariantMap entries = urls.toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap) {
            // One malformed entry is passed over without costing the others.
            LOGE("The more.urls entry %@ is not a dictionary", it.key());
            continue;
        }
        const QVariantMap e = it.value().toMap();
        // Web entries share one builder and differ by their url. A field missing from the
        // dictionary becomes an empty string.
        auto item = AppViewsDescriptorItem::cellImgNam(
            e.value(QStringLiteral("icon")).toString(), localized(e.value(QStringLiteral("title")).toString()),
            QStringLiteral("requestURLViewCtrl"), e.value(QStringLiteral("topBNormImg")).toString(),
            e.value(QStringLiteral("topBSelImg")).toString(), QString(""),
            e.value(QStringLiteral("rBIName")).toString(), e.value(QStringLiteral("lBIName")).toString(),
            e.value(QStringLiteral("sIName")).toString());
        item.url = e.value(QStringLiteral("url")).toString();
        // Inserted after the built-in entries, so a configured entry with the same key, say
        // "help", replaces the built-in one.
        items.insert(it.key(), item);
    }
    return items;
}

// Separate from the menu's table: it also holds pages such as "recent", "messages" and "contacts",
// which have no built-in menu entry.
QHash<QString, TopBarItem> AppViewsDescriptor::loadTopBarItems()
{
    const auto item = [](const QString& stem, const QString& selector) {
        return TopBarItem::itemWithNormalImage(stem + QLatin1String("_small"), stem + QLatin1String("_active_small"),
                                               selector);
    };
    return {
        {QStringLiteral("profile"), item(QStringLiteral("user"), QStringLiteral("requestProfileViewCtrl"))},
        {QStringLiteral("voicemail"), item(QStringLiteral("voicemail"), QStringLiteral("requestVoiceMailViewCtrl"))},
        {QStringLiteral("dialpad"), item(QStringLiteral("dialpad"), QStringLiteral("requestDialpadViewCtrl"))},
        {QStringLiteral("settings"), item(QStringLiteral("settings"), QStringLiteral("requestSettingsViewCtrl"))},
        {QStringLiteral("callback"), item(QStringLiteral("settings"), QStringLiteral("requestCallbackViewCtrl"))},
        {QStringLiteral("topup"), item(QStringLiteral("addons"), QStringLiteral("requestCreditsViewCtrl"))},
        {QStringLiteral("help"), item(QStringLiteral("help"), QStringLiteral("requestHelpViewCtrl"))},
        {QStringLiteral("recent"), item(QStringLiteral("recent"), QStringLiteral("requestRecentCallViewCtrl"))},
        {QStringLiteral("messages"),
         item(QStringLiteral("messages"), QStringLiteral("requestSMSConversationViewCtrl"))},
        {QStringLiteral("contacts"), item(QStringLiteral("contacts"), QStringLiteral("requestContactsViewCtrl"))},
    };
}

void AppViewsDescriptor::createPropertiesWith(const QHash<QString, AppViewsDescriptorItem>& items, const QString& order)
{
    // The lists are cleared together and below appended to together, so one position means the
    // same entry in each. A new list has to join both places and itemAt, or its positions drift
    // apart from the rest.
    for (QStringList* list : {&cellImageNames, &cellTitleStrings, &topBarPageKeyName, &topBarSelectors,
                              &topBarNormalImageNames, &topBarSelectedImageNames, &badgesBindings,
                              &rightBackgroundImageNames, &leftBackgroundImageNames, &seamImageNames})
        list->clear();
    for (const QString& rawKey : order.split(QLatin1Char(','))) {
        // Allows blanks after the commas, as in "profile, help". An empty piece from a doubled
        // comma finds no entry and is skipped.
        const QString key = rawKey.trimmed();
        const auto found = items.constFind(key);
        if (found == items.constEnd())
            continue;
        // An entry without this setting is shown. Once set, the value must convert to 1: 0, 2 or
        // the text "yes" all hide the entry.
        const QVariant visible = ShellSettings::value(core::format("more.visible_%@", key));
        if (visible.isValid() && !visible.isNull() && visible.toInt() != 1)
            continue;
        // The shell has no screen for some entries yet ("social"); offering them would lead nowhere.
        if (!DorvoViews::hasBuilder(found->topBarSelector)) {
            LOGV("Menu entry %@ left out: no builder %@", key, found->topBarSelector);
            continue;
        }
        AppViewsDescriptorItem item = *found;
        // A title from the settings replaces the built-in one as written, without going through
        // localized().
        const QVariant title = ShellSettings::value(core::format("more.title_%@", key));
        if (title.isValid() && !title.isNull())
            item.cellTitle = title.toString();
        cellTitleStrings << item.cellTitle;
        topBarPageKeyName << key;
        cellImageNames << item.cellImageName;
        topBarNormalImageNames << item.topBarNormalImageName;
        topBarSelectedImageNames << item.topBarSelectedImageName;
        topBarSelectors << item.topBarSelector;
        badgesBindings << item.badgesBinding;
        rightBackgroundImageNames << item.rightBackgroundImageName;
        leftBackgroundImageNames << item.leftBackgroundImageName;
        seamImageNames << item.seamImageName;
        // The key was appended above, so count() - 1 is this entry's own position: the third
        // visible entry stores its address under "more_page_url_2". Hidden entries take no number.
        if (!item.url.isNull())
            platform::UserDefaults::standard().setObject(core::format("more_page_url_%d", count() - 1), item.url);
    }
    // Read before the signal goes out, so that receivers find the lists and the selection both up
    // to date. -1 stands for no stored choice.
    const QVariant selected = platform::UserDefaults::standard().object(QStringLiteral("avdSelPage"));
    userSelectedViewIndex_ = selected.isValid() ? selected.toInt() : -1;
    emit itemsChanged();
}

void AppViewsDescriptor::cyclicCheck()
{
    // Counted before the test below: with a limit of 60 and the one-second interval, the 60th
    // check is the last, about a minute after construction.
    ++cyclicChecksDone_;
    const QString order = ShellSettings::value(QStringLiteral("more.items")).toString();
    if (!order.isEmpty()) {
        // The entries are loaded afresh, so changes to "more.urls" or "useMultiAccounts" since
        // construction are taken in along with the order.
        createPropertiesWith(loadItems(), order);
        return;
    }
    if (cyclicChecksDone_ >= cyclicCheckLimit_) {
        LOGI("more.items still empty after %d checks; the menu keeps its default order", cyclicChecksDone_);
        return;
    }
    // The timer is single-shot and has to be started for each further check.
    cyclicTimer_->start();
}

bool AppViewsDescriptor::cyclicCheckRunning() const { return cyclicTimer_->isActive(); }

// Changing the interval of a running QTimer restarts the wait with the new length.
void AppViewsDescriptor::setCyclicCheckInterval(int milliseconds) { cyclicTimer_->setInterval(milliseconds); }

void AppViewsDescriptor::setUserSelectedViewIndex(int index)
{
    // Stored at the same time, because createPropertiesWith overwrites the member with the stored
    // value.
    userSelectedViewIndex_ = index;
    platform::UserDefaults::standard().setObject(QStringLiteral("avdSelPage"), index);
}

AppViewsDescriptorItem AppViewsDescriptor::itemAt(int position) const
{
    // A position outside the lists, including the -1 of an unset selection, gives an item with
    // empty fields.
    if (position < 0 || position >= count())
        return {};
    AppViewsDescriptorItem item;
    item.cellImageName = cellImageNames.at(position);
    item.cellTitle = cellTitleStrings.at(position);
    item.topBarNormalImageName = topBarNormalImageNames.at(position);
    item.topBarSelectedImageName = topBarSelectedImageNames.at(position);
    item.topBarSelector = topBarSelectors.at(position);
    item.badgesBinding = badgesBindings.at(position);
    item.rightBackgroundImageName = rightBackgroundImageNames.at(position);
    item.leftBackgroundImageName = leftBackgroundImageNames.at(position);
    item.seamImageName = seamImageNames.at(position);
    // The url stays null here, even for a web entry; its address is kept in the user defaults by
    // position.
    return item;
}

} // namespace shell
