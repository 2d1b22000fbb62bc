#pragma once
// The phone's mail and text-message composers on a desktop: a mail draft is handed to the
// desktop's mail program as a mailto: address; text messages cannot be sent from here. Tests and
// later platform work plug in their own handlers.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace platform {

struct MailDraft {
    QString subject;
    QStringList recipients;
    QString body;
};

struct TextDraft {
    QString body;
    QStringList recipients;
};

class Composer {
public:
    enum class MailResult { Cancelled, Saved, Sent, Failed };
    enum class MessageResult { Cancelled, Sent, Failed };

    Composer() = delete;

    static bool canSendMail();
    // No text messages on a desktop unless a handler is installed.
    static bool canSendText();

    // The draft as a mailto: address; recipients that are not plain addresses are left out, so a
    // setting cannot add headers or recipients of its own.
    static QUrl mailtoUrl(const MailDraft& draft);
    static bool isPlainAddress(const QString& address);

    // The desktop's mail program gets the draft: Saved (the user sends it from there), or Failed
    // when nothing could take the address.
    static MailResult composeMail(const MailDraft& draft);
    static MessageResult composeText(const TextDraft& draft);

    static void setMailHandler(std::function<MailResult(const MailDraft&)> handler);
    static void setTextHandler(std::function<MessageResult(const TextDraft&)> handler);
    // Opens an address on the desktop; xdg-open unless set.
    static void setUrlOpener(std::function<bool(const QUrl&)> opener);
    static bool openUrl(const QUrl& url);
    static void reset();
};

} // namespace platform
