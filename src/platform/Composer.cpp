/*
 * Turns drafts into results through replaceable handlers kept in one process-wide state. A mail
 * goes to the mail handler if one is set; otherwise it becomes a mailto: address that openUrl()
 * gives to the installed opener or to xdg-open. A text has no such second way and fails without a
 * handler. reset() drops all three functions and so brings these defaults back.
 */
#include "platform/Composer.h"

#include <QProcess>
#include <QRegularExpression>

namespace platform {

namespace {
struct State {
    std::function<Composer::MailResult(const MailDraft&)> mail;
    std::function<Composer::MessageResult(const TextDraft&)> text;
    std::function<bool(const QUrl&)> opener;
};

State& state()
{
    static State s;
    return s;
}

// True means only that the program was started, since the detached process is not waited for.
bool xdgOpen(const QUrl& url)
{
    // The address is one argument of the program, never a shell command line.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}
} // namespace

bool Composer::canSendMail() { return true; }
bool Composer::canSendText() { return static_cast<bool>(state().text); }

bool Composer::isPlainAddress(const QString& address)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}$"));
    return plain.match(address).hasMatch();
}

// Subject and body are percent-encoded so that an & of their own cannot start another field: the
// subject "Tea & cake" becomes subject=Tea%20%26%20cake. Empty fields are left out, and without a
// plain recipient the query follows mailto: directly.
QUrl Composer::mailtoUrl(const MailDraft& draft)
{
    QStringList to;
    for (const QString& recipient : draft.recipients) {
        if (isPlainAddress(recipient))
            to << recipient;
    }
    QString text = QStringLiteral("mailto:") + to.join(QLatin1Char(','));
    QStringList query;
    if (!draft.subject.isEmpty())
        query << QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(draft.subject));
    if (!draft.body.isEmpty())
        query << QStringLiteral("body=") + QString::fromLatin1(QUrl::toPercentEncoding(draft.body));
    if (!query.isEmpty())
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return QUrl(text, QUrl::StrictMode);
}

Composer::MailResult Composer::composeMail(const MailDraft& draft)
{
    if (state().mail)
        return state().mail(draft);
    return openUrl(mailtoUrl(draft)) ? MailResult::Saved : MailResult::Failed;
}

Composer::MessageResult Composer::composeText(const TextDraft& draft)
{
    return state().text ? state().text(draft) : MessageResult::Failed;
}

void Composer::setMailHandler(std::function<MailResult(const MailDraft&)> handler)
{
    state().mail = std::move(handler);
}
void Composer::setTextHandler(std::function<MessageResult(const TextDraft&)> handler)
{
    state().text = std::move(handler);
}
void Composer::setUrlOpener(std::function<bool(const QUrl&)> opener) { state().opener = std::move(opener); }

// An invalid address is refused before an opener sees it, and composeMail() then reports Failed.
bool Composer::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return state().opener ? state().opener(url) : xdgOpen(url);
}

void Composer::reset() { state() = State(); }

} // namespace platform
