#pragma once
// coturn as STUN and TURN server on 127.0.0.1 (or a lab address) for the ICE tests: a free port,
// a configuration of its own with one long-term user, relays on loopback allowed. Stopped when
// the object goes.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testing_support {

class Coturn {
public:
    Coturn(QString user = QStringLiteral("turnuser"), QString password = QStringLiteral("turnsecret"));
    ~Coturn();

    // Waits up to 10 s for the server to listen; false with the reason in error.
    bool start(QString* error);
    // Before start: listens and relays there instead of 127.0.0.1.
    void setListenAddress(const QString& address) { listenAddress = address; }
    void stop();
    int port() const { return serverPort; }
    // "ADDRESS:PORT"
    QString server() const;
    const QString& user() const { return userName; }
    const QString& password() const { return userPassword; }
    QString realm() const { return QStringLiteral("softphone.test"); }
    QString output() const;

private:
    bool startOnce(QString* error);

    QString userName;
    QString userPassword;
    QString listenAddress = QStringLiteral("127.0.0.1");
    int serverPort = 0;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
};

} // namespace testing_support
