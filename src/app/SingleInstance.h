#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace app {

// One running process per data root: two writing the same preferences, keychain and databases
// would lose each other's changes. The first start holds a lock file in the data root (a crashed
// run's lock is stale by its process id and taken over) and listens on a local socket named after
// the root's canonical path; a later start hands its request over to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { Primary, HandedOver, Failed };
    // Primary: this process is the instance and serves later starts. HandedOver: another one runs
    // and took the request ("raise", with the push payload if not empty). Failed: `error` says why;
    // also when another one runs and `mayHandOver` is false.
    Role claim(const QVariantMap& push, bool mayHandOver, QString* error);

    // What the primary does for a later start.
    void setHandlers(std::function<void()> raise, std::function<void(const QVariantMap&)> push);

    static QString socketName(const QString& dataRoot);

private:
    bool handOver(const QVariantMap& push, QString* error);
    bool listen(QString* error);
    void serve();

    QString root;
    std::unique_ptr<QLockFile> lock;
    QLocalServer* server = nullptr;
    std::function<void()> onRaise;
    std::function<void(const QVariantMap&)> onPush;
};

} // namespace app
