#pragma once
// The template language of foreign web services: "@name@" placeholders, cut patterns
// ("left@right") over the reply, a display template and an error test; and the HTTP client
// that carries such requests.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace accounts {
class Member;
}

namespace operator_services {

using PlaceholderValue = std::function<std::optional<QString>(const QString& name)>;

enum class TemplateEscape { None, Url, Xml, Form };

struct FilledText {
    QString text;
    // A secret value (a password) went into the text.
    bool carriesSecret = false;
};

// Replaces every "@name@" whose name has a value, in one pass: inserted values are never read
// again. With bareName an unknown name becomes the bare name, else the placeholder stays.
FilledText fillPlaceholders(const QString& text, const PlaceholderValue& valueOf, TemplateEscape escape, bool bareName);

// The text between the first "left" and the next "right" after it (letter case ignored); an
// empty or missing side reaches the reply's start or end. Nothing for a pattern without "@".
std::optional<QString> cutReply(const QString& reply, const QString& pattern);

// Values by name: the user-defaults text, the account's top-level value, then `more`.
PlaceholderValue templateValues(std::shared_ptr<accounts::Member> account, PlaceholderValue more = {});

struct ForeignRequest {
    QUrl url;
    QByteArray method;
    QByteArray body;
    QString contentType;
    bool carriesSecret = false;
};

// The request a template describes; nothing, with the reason, when it describes none. POST
// takes its URL from postUrlKey ("requestURL" for the balance, "requestUrl" for rates).
std::optional<ForeignRequest> buildForeignRequest(const QVariantMap& tmpl, const PlaceholderValue& valueOf,
                                                  const QString& postUrlKey, QString* why);

// The text the answer template makes of a reply; nothing, with the reason, when it makes none.
std::optional<QString> foreignAnswerText(const QVariantMap& tmpl, const QString& reply, QString* why);

// Carries template requests on the main thread; each ends with its reply text, or nothing on
// a failure (transport, HTTP error status, not UTF-8, a secret refused over plain HTTP).
class ForeignWebClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const std::optional<QString>& reply)>;

    ForeignWebClient();
    ~ForeignWebClient() override;

    void setAllowPlainHttp(bool allow) { allowPlainHttp = allow; }
    void setTimeoutMs(int ms) { timeoutMs = ms; }
    // `done` is called later, on the main thread, also for a request refused at once.
    void start(const ForeignRequest& request, Done done);

private:
    QNetworkAccessManager* manager = nullptr;
    bool allowPlainHttp;
    int timeoutMs = 30000;
};

} // namespace operator_services
