#pragma once
// The operator's call-through access numbers, published as XML lists: CallThroughNumbers offers
// them as choices of the settings screens ("callThroughNumbers"), AccessNumberObtainer keeps a
// downloaded list and the user's own numbers in two property-list files.
#include "settings/SettingsChooseSource.h"

#include <QObject>
#include <QVariantList>
#include <optional>

namespace core {
struct XmlElement;
}

namespace calling {

using core::XmlElement;

class CallThroughNumbers : public QObject, public settings::SettingsChooseSource {
    Q_OBJECT
public:
    static void registerToAskable();

    // The cached list of the last refresh ("__ctNumbers").
    CallThroughNumbers();

    QVariantList items() const override;
    void refresh() override;
    settings::SettingsChooseSourceDelegate* delegate() const override { return delegate_; }
    void setDelegate(settings::SettingsChooseSourceDelegate* value) override { delegate_ = value; }

    // Entries {"t", "p", "a"} of a list document; malformed ones are logged and left out.
    static QVariantList entriesOf(const XmlElement& root);

private:
    QVariantList cached;
    settings::SettingsChooseSourceDelegate* delegate_ = nullptr;
};

class AccessNumberObtainerDelegate {
public:
    virtual ~AccessNumberObtainerDelegate() = default;
    // True when the stored server list changed.
    virtual void obtainedAccessNumbers(bool changed) = 0;
};

class AccessNumberObtainer : public QObject {
    Q_OBJECT
public:
    explicit AccessNumberObtainer(AccessNumberObtainerDelegate* delegate = nullptr);

    // One download at a time; a second press while one runs does nothing.
    void updateAccessNumbersFromServer();
    bool isDownloading() const { return downloading; }

    // Nothing when the file does not exist.
    static std::optional<QVariantList> getExistingAccessNumbersFromServer();
    static std::optional<QVariantList> getExistingAccessNumbersFromUser();
    static void addUserAccessNumber(const QVariantMap& entry);
    // Removes every equal entry.
    static void deleteUserAccesNumber(const QVariantMap& entry);

    // {"Country", "PIN", "Number"} of a "DialerAccessNumbers" document.
    static QVariantList parse(const QByteArray& document);
    // New numbers appended to the server file; true when it changed.
    static bool merge(const QVariantList& entries);

    static QString serverFile();
    static QString userFile();

    void setDelegate(AccessNumberObtainerDelegate* value) { delegate_ = value; }

private:
    bool downloading = false;
    AccessNumberObtainerDelegate* delegate_ = nullptr;
};

} // namespace calling
