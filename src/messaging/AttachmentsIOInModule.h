#pragma once
// Incoming attachment references in SIP MESSAGE bodies. `AttachmentsIOInModule` takes operator
// references ("~[ATT RID:'..' type:'..' ext:'..']"), `RcsHttpFileShareIOInModule` RCS file-info
// documents; each makes a transfer record and a stored placeholder message. A picture's preview
// is fetched at once only from the account's own file server; anything else waits for the user.
#include "core/IOLayer.h"
#include "messaging/GroupChatMessage.h"

#include <memory>

namespace messaging {

class AttachmentItem;
class AttachmentsMgr;
class SmsLIDMapper;

class AttachmentsIOInModule : public core::IOInModule {
public:
    AttachmentsIOInModule(std::weak_ptr<AttachmentsMgr> manager, std::weak_ptr<SmsLIDMapper> mapper);
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 1000; }

    static void decomposite(const QString& reference, AttachmentItem& item);
    // The picture of a group row that the attachment module parsed, fetched for its receiver.
    static void downloadGroupPicture(const GroupChatMessageRef& row, const QVariantMap& shared,
                                     const QVariantMap& context);
    // The account that received the message ("pj_accId").
    static QVariant receivingAccount(const QVariantMap& context);
    // Downloads the text's attachment for the sender's open conversation and maps the transfer
    // id to the message; nothing when the download did not start.
    static void startDownload(AttachmentsMgr& manager, SmsLIDMapper* mapper, const QString& text,
                              const QString& fromWho, const QVariantMap& context, const QVariant& message);

private:
    std::weak_ptr<AttachmentsMgr> attMgr;
    std::weak_ptr<SmsLIDMapper> lidMapper;
};

class RcsHttpFileShareIOInModule : public core::IOInModule {
public:
    RcsHttpFileShareIOInModule(std::weak_ptr<AttachmentsMgr> manager, std::weak_ptr<SmsLIDMapper> mapper);
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 1000; }
    static bool checkIfThisIsValidAttXML(const QString& text);
    // True when the URL is on the account's own file server (the host of its upload URL).
    static bool isOwnServer(const QString& url, const QVariant& account);

private:
    std::weak_ptr<AttachmentsMgr> attMgr;
    std::weak_ptr<SmsLIDMapper> lidMapper;
};

} // namespace messaging
