#pragma once
// The engine's event hub: states (a name within a category, with optional user data) go to the
// listeners of the category, later on the main thread or on "SipCoreThread", or at once to the
// listeners of exactly one class. A listener bound to a receiver (a screen's) hears every state
// later on the receiver's thread instead, whichever way it was posted. User data carries values
// and object references only, never raw addresses: an asynchronous listener runs after the
// poster's stack objects are gone.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace sip {

inline const QString kInfoCenterCategoryAccountStates = QStringLiteral("InfoCenterCategoryAccountStates");
inline const QString kInfoCenterCategoryDefaultAccountStates = QStringLiteral("InfoCenterCategoryDefaultAccountStates");
inline const QString kInfoCenterCategorySipMwi = QStringLiteral("InfoCenterCategorySipMwi");
inline const QString kInfoCenterCategoryCallStates = QStringLiteral("InfoCenterCategoryCallStates");
inline const QString kInfoCenterCategoryAppEvents = QStringLiteral("InfoCenterCategoryAppEvents");
inline const QString kInfoCenterCategorySndDev = QStringLiteral("InfoCenterCategorySndDev");
inline const QString kInfoCenterCategorySipEvents = QStringLiteral("InfoCenterCategorySipEvents");
// Spelled so: listeners match the exact string.
inline const QString kInfoCenterCategoryRawSIP = QStringLiteral("InfoCenterCategorRawSIP");

inline const QString kSipStart = QStringLiteral("SipStart");
inline const QString kSipStop = QStringLiteral("SipStop");

class InfoCenterProtocol {
public:
    virtual ~InfoCenterProtocol() = default;
    virtual void updateState(const QString& state, const QString& category, const QVariantMap& userData) = 0;
};

class InfoCenter {
public:
    // Core deliveries run on this object's thread ("SipCoreThread"); without one they are dropped
    // with a log line.
    explicit InfoCenter(QObject* coreContext = nullptr);
    ~InfoCenter();
    InfoCenter(const InfoCenter&) = delete;
    InfoCenter& operator=(const InfoCenter&) = delete;

    void setCoreContext(QObject* coreContext);

    // The hub keeps the listener alive.
    void addDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category);
    // The listener of a screen, or of any object that lives on one thread: every state for it,
    // however posted, runs later on the thread `receiver` lives on, in posting order, and none
    // runs once `receiver` is gone. The hub keeps the listener alive. A receiver that does not
    // live on the GUI thread must stay until its listener is removed.
    void addDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category, QObject* receiver);
    // The hub does not keep it; a listener that went away is skipped.
    void addNotRetainedDelegate(const std::shared_ptr<InfoCenterProtocol>& listener, const QString& category);
    // Every entry of the listener, in all categories.
    void removeDelegate(const InfoCenterProtocol* listener);

    // Main delivery when onMainThread, Core delivery otherwise.
    void updateState(const QString& state, const QString& category, const QVariantMap& userData = {},
                     bool onMainThread = true);
    // To the listeners whose class is exactly `cls` (subclasses do not match): at once on this
    // thread, or later on the main thread when `onMainThread`.
    void updateStateForClass(const QString& state, const QString& category, const QVariantMap& userData,
                             const std::type_info& cls, bool onMainThread = false);

    int entryCount() const;

private:
    struct Entry {
        std::shared_ptr<InfoCenterProtocol> retained;
        std::weak_ptr<InfoCenterProtocol> weak;
        QString category;
        // Set for a listener bound to a receiver: where its deliveries are posted.
        QPointer<QObject> receiver;
        QObject* receiverContext = nullptr;
        std::shared_ptr<InfoCenterProtocol> listener() const { return retained ? retained : weak.lock(); }
    };
    struct Bound {
        std::shared_ptr<InfoCenterProtocol> listener;
        QPointer<QObject> receiver;
        QObject* context;
    };
    struct Matches {
        QList<std::shared_ptr<InfoCenterProtocol>> free;
        QList<Bound> bound;
    };
    Matches matching(const QString& category, const std::type_info* cls) const;
    void deliverLater(QObject* context, const QList<std::shared_ptr<InfoCenterProtocol>>& listeners,
                      const QString& state, const QString& category, const QVariantMap& userData);
    static void deliverToReceivers(const QList<Bound>& bound, const QString& state, const QString& category,
                                   const QVariantMap& userData);

    mutable std::mutex mutex;
    QList<Entry> entries;
    QPointer<QObject> core;
};

} // namespace sip
