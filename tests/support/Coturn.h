#pragma once
// coturn as STUN and TURN server on 127.0.0.1 for the ICE tests: a free port, a configuration
// of its own with one long-term user, relays on loopback allowed. Stopped when the object goes.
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
    void stop();
    int port() const { return serverPort; }
    // "127.0.0.1:PORT"
    QString server() const;
    const QString& user() const { return userName; }
    const QString& password() const { return userPassword; }
    QString realm() const { return QStringLiteral("softphone.test"); }
    QString output() const;

private:
    bool startOnce(QString* error);

    QString userName;
    QString userPassword;
    int serverPort = 0;
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process;
};

} // namespace testing_support
