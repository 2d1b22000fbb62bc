#pragma once
// One input of the MESSAGE fuzz target, shared with the ordinary suite's replay of the kept
// inputs: a SIP MESSAGE from the group chat service through the account's server, its first line
// the Content-Type and the rest its body. It goes through the engine's message channel (UTF-8
// check, delivery notifications) into a message layer as the engine builds it: the splitter, the
// server command detector, the in-band id and receipt modules, group events, attachment
// references and plain text, over the message and attachment stores. Each item also goes
// through the reference and group field readers on their own.
#include "core/IOLayerImpl.h"
#include "core/Utils.h"
#include "messaging/AttachmentItem.h"
#include "messaging/AttachmentUtils.h"
#include "messaging/AttachmentsIOInModule.h"
#include "messaging/AttachmentsModule.h"
#include "messaging/GroupChatIOInModule.h"
#include "messaging/GroupChatMessageTransformer.h"
#include "messaging/GroupChatModule.h"
#include "messaging/InBandIds.h"
#include "messaging/MessagesCenterModule.h"
#include "sip/QNSipServerSourceDetector.h"
#include "sip/SipInMessageParser.h"
#include "sip/SipMessageChannel.h"
#include "sip/SipSmsUnusedCommandHandler.h"
#include "sip/SipUrlTransformer.h"
#include "stack/Types.h"

namespace messaging_fuzz {

inline const QString kFuzzService = QStringLiteral("sip:gc@chat.example.test");

class MessageLayerUnderFuzz {
public:
    MessageLayerUnderFuzz()
    {
        sip::SipUrlTransformer::registerAsTransformer();
        messaging::MessagesCenterModule::prepareStorage();
        messaging::AttachmentsModule::prepareStorage();
        messaging::GroupChatModule::prepareStorage();
        messaging::GroupChatMessageTransformer::registerAsTransformer();
        core::Utils::setObjectFromUserDefaultsForPath(messaging::kGroupChatServiceAddressKey, kFuzzService);
        layer->setInputParser(std::make_shared<sip::SipInMessageParser>());
        layer->setSender(sent);
        layer->setInSink(received);
        layer->addInModule(std::make_shared<sip::QNSipServerSourceDetector>());
        layer->addInModule(std::make_shared<sip::SipSmsUnusedCommandHandler>());
        layer->addInModule(std::make_shared<messaging::ConfIDResponder>());
        layer->addInModule(std::make_shared<messaging::ConfReciever>());
        layer->addInModule(std::make_shared<messaging::GroupChatIOInModule>());
        layer->addInModule(std::make_shared<messaging::AttachmentsIOInModule>(
            std::weak_ptr<messaging::AttachmentsMgr>(), std::weak_ptr<messaging::SmsLIDMapper>()));
        layer->addInModule(std::make_shared<messaging::RcsHttpFileShareIOInModule>(
            std::weak_ptr<messaging::AttachmentsMgr>(), std::weak_ptr<messaging::SmsLIDMapper>()));
        layer->addInModule(std::make_shared<messaging::SipRawTextHandler>());
    }

    void receive(const QByteArray& input)
    {
        const qsizetype newline = input.indexOf('\n');
        stack::IncomingMessage message;
        message.from = QStringLiteral("\"Chat\" <") + kFuzzService + QLatin1Char('>');
        message.to = QStringLiteral("<sip:alice@127.0.0.1>");
        message.contentType = QString::fromUtf8(newline < 0 ? input : input.left(newline)).trimmed();
        message.body = newline < 0 ? QByteArray() : input.mid(newline + 1);
        message.callId = QStringLiteral("c1");
        message.account = 0;
        message.source = QStringLiteral("127.0.0.1:5060");
        message.fromAccountServer = true;
        sip::SipMessageChannel::deliver(*layer, message);
        const QString text = QString::fromUtf8(message.body);
        for (const QString& item : sip::SipInMessageParser().parseInMessage(text).value_or(QStringList())) {
            messaging::AttachmentItem attachment;
            (void)messaging::RcsHttpFileShareIOInModule::checkIfThisIsValidAttXML(item);
            messaging::AttachmentsIOInModule::decomposite(item, attachment);
            (void)messaging::AttachmentUtils::rcs_XMLDecompose(item, attachment);
            (void)messaging::AttachmentUtils::primKeyFromDescr(item);
            if (const auto code = messaging::GroupChatIOInModule::simpleFieldValue(QStringLiteral("M:"), item))
                (void)messaging::GroupChatIOInModule::kindOfCode(*code);
            (void)messaging::fromBase36(item.mid(7, 12));
        }
    }

private:
    struct Discard : core::IOSender, core::IOInSink {
        void ioSend(const QVariant&, const QVariantMap&) override {}
        void ioAddMessage(const QVariant&) override {}
    };
    std::shared_ptr<core::IOLayerImpl> layer = std::make_shared<core::IOLayerImpl>();
    std::shared_ptr<Discard> sent = std::make_shared<Discard>();
    std::shared_ptr<Discard> received = std::make_shared<Discard>();
};

} // namespace messaging_fuzz
