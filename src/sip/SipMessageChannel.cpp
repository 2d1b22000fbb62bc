#include "sip/SipMessageChannel.h"

#include "core/IOLayer.h"
#include "core/IOLayerImpl.h"
#include "core/Log.h"
#include "core/Value.h"
#include "sip/NotifySource.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipInMessageParser.h"
#include "sip/SipSmsSender.h"
#include "sip/SipSmsUnusedCommandHandler.h"
#include "stack/SipAddress.h"
#include "stack/Types.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace sip {

namespace {

// The bare URI of a name-address; a text the parser does not take (another scheme) stays as it is.
QString bareAddress(const QString& text, const std::optional<stack::SipAddress>& parsed)
{
    if (!parsed)
        LOGW("MESSAGE party %@ is no SIP address, kept as it is", text);
    return parsed ? parsed->uri : text;
}

// The message id of a positive delivery notification (RFC 5438); empty for any other
// notification or a document that does not parse.
QString deliveredMessageId(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    QString id;
    QString status;
    bool inDelivery = false;
    bool inStatus = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("message-id"))
                id = xml.readElementText().trimmed();
            else if (name == QLatin1String("delivery-notification"))
                inDelivery = true;
            else if (name == QLatin1String("status") && inDelivery)
                inStatus = true;
            else if (inStatus && status.isEmpty())
                status = name.toString();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("status"))
                inStatus = false;
            else if (xml.name() == QLatin1String("delivery-notification"))
                inDelivery = false;
        }
    }
    if (xml.hasError()) {
        LOGW("delivery notification does not parse: %@", xml.errorString());
        return {};
    }
    if (status != QLatin1String("delivered")) {
        LOGI("delivery notification for %@ says %@, not delivered", id,
             status.isEmpty() ? QStringLiteral("nothing") : status);
        return {};
    }
    return id;
}

} // namespace

void SipMessageChannel::wire(core::IOLayer& layer)
{
    layer.setInputParser(std::make_shared<SipInMessageParser>());
    layer.setSender(std::make_shared<SipSmsSender>());
    const auto detector = std::make_shared<QNSipServerSourceDetector>();
    layer.addInModule(detector);
    layer.addInModule(std::make_shared<SipSmsUnusedCommandHandler>());
    layer.addOutChain({detector}, kServerCommandChain);
}

std::optional<InMessage> SipMessageChannel::inMessageOf(const stack::IncomingMessage& message)
{
    LOGI("MESSAGE from %@: %d bytes (%@)", message.from, int(message.body.size()), message.contentType);
    if (message.body.isEmpty())
        return std::nullopt;
    // A delivery notification is a receipt of a message we sent, never a text of the chat.
    if (message.contentType.compare(QLatin1String("message/imdn+xml"), Qt::CaseInsensitive) == 0) {
        LOGI("MESSAGE %@ from %@ is a delivery notification, not a text: not shown", message.callId, message.from);
        // The id we gave, or the Call-ID that begins with it (linphonec names the message so).
        const QString id = deliveredMessageId(message.body).section(QLatin1Char('-'), 0, 0);
        // Our ids are the in-band receipt's codes: the receipt module checks that the message's
        // own recipient sends it, as for an in-band receipt.
        static const QRegularExpression code(QStringLiteral("^[0-9a-z]{1,16}$"));
        if (id.isEmpty() || !code.match(id).hasMatch()) {
            if (!id.isEmpty())
                LOGW("delivery notification names an id %@ this program never gives", id);
            return std::nullopt;
        }
        return textMessage(message, QStringLiteral("~[CONF:") + id + QLatin1Char(']'));
    }
    // Stateless: a sequence cut at the end is an error, not left for more input.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(message.body);
    if (decode.hasError() || text.isEmpty()) {
        LOGW("MESSAGE %@ from %@: the body is no UTF-8 text, dropped", message.callId, message.from);
        return std::nullopt;
    }
    return textMessage(message, text);
}

InMessage SipMessageChannel::textMessage(const stack::IncomingMessage& message, const QString& text)
{
    const auto from = stack::parseSipAddress(message.from);
    const auto to = stack::parseSipAddress(message.to);
    InMessage in;
    in.text = text;
    in.context = {
        {QStringLiteral("from"), bareAddress(message.from, from)},
        {QStringLiteral("to"), bareAddress(message.to, to)},
        {QStringLiteral("displayNumber"), from ? from->displayName : QString()},
        {QStringLiteral("pj_accId"), message.account},
        {QStringLiteral("msgTxt"), text},
        {QStringLiteral("CallID"), message.callId},
        {QStringLiteral("CSeq"), qulonglong(message.cseq)},
        {QStringLiteral("fromUri"), message.from},
        {QStringLiteral("toUri"), message.to},
        {kSourceContextKey, message.source},
    };
    if (const QString asserted = stack::serverAssertedIdentity(message); !asserted.isEmpty())
        in.context.insert(kServerIdentityContextKey, asserted);
    return in;
}

bool SipMessageChannel::deliver(core::IOLayer& layer, const stack::IncomingMessage& message)
{
    std::optional<InMessage> in = inMessageOf(message);
    if (!in)
        return true;
    // Made here, so that what the in-modules tell of the message can be read back.
    const auto shared = std::make_shared<QVariantMap>();
    in->context.insert(core::kSharedContextKey, core::ref(shared));
    layer.processInMessage(in->text, in->context);
    return !shared->value(core::kNotStoredKey).toBool();
}

} // namespace sip
