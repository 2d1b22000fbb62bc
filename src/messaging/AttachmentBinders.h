#pragma once
// What the end of a transfer does to its message: a finished download marks the received message
// delivered; a finished upload sends the reference (operator file API) or the file-info document
// (RCS) in place of the stored placeholder; a failure marks the message failed.
#include "messaging/AttachmentsMgr.h"

namespace messaging {

class DownloadAttachmentBinder : public AttachmentBinder {
public:
    void onTransferDone(const AttachmentItemRef& item) override;
    void onTransferFail(const AttachmentItemRef& item) override;
};

class UploadAttachmentBinder : public AttachmentBinder {
public:
    void onTransferDone(const AttachmentItemRef& item) override;
    void onTransferFail(const AttachmentItemRef& item) override;
};

} // namespace messaging
