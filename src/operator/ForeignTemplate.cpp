/*
 * Runs web requests described by template maps and turns the replies into display text.
 * buildForeignRequest fills the "@name@" placeholders with values from a lookup such as
 * templateValues, ForeignWebClient sends the result, and foreignAnswerText cuts pieces out of the
 * reply and fills them into a display text. fillPlaceholders serves both directions and notes
 * whether a secret name was filled in. That mark travels in the request, and the client uses it to
 * refuse plain HTTP unless the build configuration allows it.
 */
#include "operator/ForeignTemplate.h"

#include "accounts/Member.h"
#include "core/Askable.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"
#include "webapi/WebAPI.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QThread>

namespace operator_services {

namespace {

// Compared as a whole string when the declaration is added. Another XML content type still gets
// XML escaping, but its template must bring its own declaration.
const QString kXmlContentType = QStringLiteral("application/xml; charset=utf-8");
const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

bool isSecretName(const QString& name)
{
    return name.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 || core::Askable::isSecretKey(name);
}

QString escaped(const QString& value, TemplateEscape escape)
{
    switch (escape) {
    case TemplateEscape::Url:
    case TemplateEscape::Form: return QString::fromLatin1(QUrl::toPercentEncoding(value));
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced separately. This comes second,
    // or the ampersand of "&apos;" would be escaped again: "a&b'" becomes "a&amp;b&apos;".
    case TemplateEscape::Xml: return value.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;"));
    case TemplateEscape::None: break;
    }
    return value;
}

// Lets through plain scalar values only. A list, map or date counts as no value, so a lookup moves
// on to its next source.
std::optional<QString> textOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return value.toString();
    default: return std::nullopt;
    }
}

// Entries named by the format ("item %d"), for the indexes 0 up to one less than the count.
QList<QVariantMap> numberedEntries(const QVariantMap& map, const QString& format)
{
    QList<QVariantMap> entries;
    // The map's size is a sufficient bound for entries numbered from 0 without gaps, since the map
    // cannot hold more of them than that. Other keys, such as "contentType", only cause a few
    // lookups that find nothing.
    for (qsizetype i = 0; i < map.size(); ++i) {
        const QVariant entry = map.value(format.arg(i));
        if (entry.typeId() == QMetaType::QVariantMap)
            entries << entry.toMap();
    }
    return entries;
}

} // namespace

// Scans once from left to right, and inserted values are not scanned again, so an "@" inside a
// value stays as it is. With bareName set, a name without a value is replaced by the name itself,
// without its signs.
FilledText fillPlaceholders(const QString& text, const PlaceholderValue& valueOf, TemplateEscape escape, bool bareName)
{
    FilledText out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('@'), from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('@'), open + 1);
        // Without a second "@" no placeholder can follow, so the rest is copied unchanged.
        if (close < 0) {
            out.text += text.mid(from);
            break;
        }
        out.text += text.mid(from, open - from);
        const QString name = text.mid(open + 1, close - open - 1);
        std::optional<QString> value = valueOf ? valueOf(name) : std::nullopt;
        if (!value && bareName)
            value = name;
        if (!value) {
            // Not a placeholder here: its closing "@" may open the next one.
            out.text += QLatin1Char('@');
            // Goes on just after the opening sign. In "user@host@name@" with only "name" known as
            // "x", "host" is no placeholder, its closing sign opens "@name@", and the result is
            // "user@hostx".
            from = open + 1;
            continue;
        }
        // Judged by the placeholder's name, not its value, and kept once set.
        out.carriesSecret = out.carriesSecret || isSecretName(name);
        out.text += escaped(*value, escape);
        from = close + 1;
    }
    return out;
}

// Takes the reply's text between the parts of the pattern before and after its first "@", ignoring
// case. "<bal>@</bal>" on "<r><BAL>12.50</BAL></r>" gives "12.50". Nothing is returned only when
// the pattern has no "@"; a further "@" belongs to the right part.
std::optional<QString> cutReply(const QString& reply, const QString& pattern)
{
    const qsizetype at = pattern.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString left = pattern.left(at);
    const QString right = pattern.mid(at + 1);
    qsizetype start = left.isEmpty() ? -1 : reply.indexOf(left, 0, Qt::CaseInsensitive);
    // An empty or unfound left part starts the cut at the reply's beginning; likewise an empty or
    // unfound right part lets it run to the end.
    start = start < 0 ? 0 : start + left.size();
    qsizetype end = right.isEmpty() ? -1 : reply.indexOf(right, start, Qt::CaseInsensitive);
    // The right part is searched from start onwards, so end cannot lie before start.
    if (end < 0)
        end = reply.size();
    return reply.mid(start, end - start);
}

// The sources are asked in order: user defaults, the account, then the caller's own lookup. The
// first with a usable value wins, so a default hides an account value of the same name. Values are
// read when a placeholder is filled, not when the lookup is made, and the lookup keeps the account
// alive.
PlaceholderValue templateValues(std::shared_ptr<accounts::Member> account, PlaceholderValue more)
{
    return [account = std::move(account), more = std::move(more)](const QString& name) -> std::optional<QString> {
        if (name.isEmpty())
            return std::nullopt;
        if (auto value = textOf(platform::UserDefaults::standard().object(name)))
            return value;
        if (account)
            if (auto value = textOf(account->valueForKey(name)))
                return value;
        return more ? more(name) : std::nullopt;
    };
}

// On failure returns nothing and, when why is given, stores the reason there. GET fills
// placeholders in its URL; POST fills them in its body and takes the URL unchanged from the entry
// named by postUrlKey.
std::optional<ForeignRequest> buildForeignRequest(const QVariantMap& tmpl, const PlaceholderValue& valueOf,
                                                  const QString& postUrlKey, QString* why)
{
    const QString method = tmpl.value(QStringLiteral("httpMethodType")).toString();
    ForeignRequest request;
    if (method == QLatin1String("GET")) {
        const FilledText url
            = fillPlaceholders(tmpl.value(QStringLiteral("requestUrl")).toString(), valueOf, TemplateEscape::Url, true);
        // Strict mode makes a malformed URL invalid, so that the check at the end rejects it
        // instead of Qt repairing it.
        request.url = QUrl(url.text, QUrl::StrictMode);
        request.method = "GET";
        request.carriesSecret = url.carriesSecret;
    } else if (method == QLatin1String("POST")) {
        const QVariantMap parameters = tmpl.value(QStringLiteral("parameters")).toMap();
        request.contentType = parameters.value(QStringLiteral("contentType")).toString();
        QSet<QString> names;
        // In a POST only names declared as "parameter 0", "parameter 1" and so on are
        // placeholders. Other text between two "@" signs stays in the body as it stands.
        for (const QVariantMap& parameter : numberedEntries(parameters, QStringLiteral("parameter %1")))
            names.insert(parameter.value(QStringLiteral("name")).toString());
        // XML is tested first, so a content type naming both kinds is escaped as XML.
        const TemplateEscape escape = request.contentType.contains(QLatin1String("xml"), Qt::CaseInsensitive)
            ? TemplateEscape::Xml
            : request.contentType.contains(QLatin1String("x-www-form-urlencoded"), Qt::CaseInsensitive)
            ? TemplateEscape::Form
            : TemplateEscape::None;
        const auto parameterValue = [&](const QString& name) -> std::optional<QString> {
            if (!names.contains(name))
                return std::nullopt;
            std::optional<QString> value = valueOf ? valueOf(name) : std::nullopt;
            if (!value)
                LOGW("Template parameter %@ has no value: its placeholder stays", name);
            return value;
        };
        QString body = tmpl.value(QStringLiteral("requestTemplate")).toString();
        if (request.contentType == kXmlContentType)
            body.prepend(kXmlDeclaration);
        const FilledText filled = fillPlaceholders(body, parameterValue, escape, false);
        for (const QChar c : filled.text)
            if (c.unicode() < 0x80)
                request.body.append(char(c.unicode()));
        request.url = QUrl(tmpl.value(postUrlKey).toString(), QUrl::StrictMode);
        request.method = "POST";
        request.carriesSecret = filled.carriesSecret;
    } else {
        if (why)
            *why = QStringLiteral("unknown httpMethodType '%1'").arg(method);
        return std::nullopt;
    }
    // Checked after filling, because in a GET a placeholder can supply the scheme too. Relative
    // URLs have an empty scheme and fail here.
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        if (why)
            *why = QStringLiteral("no HTTP URL");
        return std::nullopt;
    }
    return request;
}

// The error test runs before the items are cut: a reply recognised as an error gives the
// template's "errorString" in place of the display text. The caller gets both as ordinary text;
// nothing is returned only without a "displayTemplate".
std::optional<QString> foreignAnswerText(const QVariantMap& tmpl, const QString& reply, QString* why)
{
    const QVariantMap answer = tmpl.value(QStringLiteral("answerTemplate")).toMap();
    if (!answer.contains(QStringLiteral("displayTemplate"))) {
        if (why)
            *why = QStringLiteral("no displayTemplate");
        return std::nullopt;
    }
    if (answer.contains(QStringLiteral("errorParameter"))) {
        const QVariantMap test = answer.value(QStringLiteral("errorParameter")).toMap();
        const std::optional<QString> cut = cutReply(reply, test.value(QStringLiteral("value")).toString());
        if (!cut)
            LOGW("Template error test without \"@\" in its pattern, skipped");
        bool error = false;
        // An empty cut is no error. If both conditions are present "isNotEqual" decides: with
        // "isNotEqual" set to "OK", a cut of "FAIL" is an error and "OK" is not.
        if (cut && !cut->isEmpty()) {
            if (test.contains(QStringLiteral("isNotEqual")))
                error = *cut != test.value(QStringLiteral("isNotEqual")).toString();
            else if (test.contains(QStringLiteral("isEqual")))
                error = *cut == test.value(QStringLiteral("isEqual")).toString();
        }
        if (error)
            return test.value(QStringLiteral("errorString")).toString();
    }
    QHash<QString, QString> items;
    for (const QVariantMap& item : numberedEntries(answer, QStringLiteral("item %1"))) {
        const std::optional<QString> cut = cutReply(reply, item.value(QStringLiteral("value")).toString());
        if (!cut) {
            LOGW("Template item %@ without \"@\" in its pattern, skipped", item.value(QStringLiteral("name")));
            continue;
        }
        // A repeated item name keeps the later cut.
        items.insert(item.value(QStringLiteral("name")).toString(), *cut);
    }
    QString display = answer.value(QStringLiteral("displayTemplate")).toString();
    // Templates write a line break as a backslash and an "n". They are turned into real breaks
    // before the items go in, so the same two characters in reply text stay untouched.
    display.replace(QLatin1String("\\n"), QLatin1String("\n"));
    const auto itemValue = [&](const QString& name) -> std::optional<QString> {
        const auto it = items.constFind(name);
        return it == items.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    return fillPlaceholders(display, itemValue, TemplateEscape::None, false).text;
}

// May be constructed on a thread other than the application's; the object then moves there, where
// its replies are handled. Without an application object it stays on its own thread.
ForeignWebClient::ForeignWebClient()
    : allowPlainHttp(webapi::WebAPIConfig::fromBuild().allowPlainHttp)
{
    // Made a child before the move, because moveToThread takes children along and a network
    // manager must be used on the thread it lives in.
    manager = new QNetworkAccessManager(this);
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

ForeignWebClient::~ForeignWebClient() = default;

// Can be called from another thread, since the work is queued to this object's own. done also runs
// there, after start has returned, with the reply text or with nothing on failure.
void ForeignWebClient::start(const ForeignRequest& request, Done done)
{
    if (request.carriesSecret && !allowPlainHttp
        && request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        LOGE("Foreign request to %@ refused: a password would travel over plain HTTP", request.url.host());
        // Queued like the normal path, so a caller need not expect done to run inside start.
        QMetaObject::invokeMethod(
            this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, done] {
            QNetworkRequest http(request.url);
            http.setTransferTimeout(timeoutMs);
            QNetworkReply* reply = nullptr;
            if (request.method == "POST") {
                if (!request.contentType.isEmpty())
                    http.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
                http.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
                reply = manager->post(http, request.body);
            } else {
                reply = manager->get(http);
            }
            platform::capReply(reply);
            // Query strings may carry secrets: the host only.
            LOGI("Foreign %@ request to %@", QString::fromLatin1(request.method), request.url.host());
            // With this as context the handler runs on the client's thread and is disconnected
            // when the client is destroyed.
            connect(reply, &QNetworkReply::finished, this, [reply, done] {
                // Deletion waits for the event loop, because the reply is still emitting its
                // signal and is read further below.
                reply->deleteLater();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Qt reports HTTP statuses of 400 and above as errors too. Those are left to the
                // next test, which logs the status, unless the reply went over the size cap. A
                // connection that never got an answer has status 0 and ends here.
                if (reply->error() != QNetworkReply::NoError && (status < 400 || platform::replyOverCap(reply))) {
                    LOGE("Foreign request failed: %@", core::loggableText(platform::replyError(reply)));
                    done(std::nullopt);
                    return;
                }
                if (status >= 400) {
                    LOGE("Foreign request answered HTTP %d", status);
                    done(std::nullopt);
                    return;
                }
                // The stateless flag makes a sequence cut off at the end count as an error, where
                // a stateful decoder would wait for more bytes.
                QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                // Decoding takes place in the conversion to QString, so the type must be spelled
                // out: with auto, hasError would be asked before anything was decoded.
                const QString text = decode(reply->readAll());
                if (decode.hasError()) {
                    LOGE("Foreign reply is no UTF-8 text");
                    done(std::nullopt);
                    return;
                }
                done(text);
            });
        },
        Qt::QueuedConnection);
}

} // namespace operator_services
