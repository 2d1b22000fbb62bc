/*
 * Describes one attachment through its transfer, with the codes for its kind, state and server.
 * The accessors use get and set from GuardedFields and hand values out by copy, one field at a
 * time, so two reads in a row are two separate steps and need not match if another thread writes
 * between them. What belongs only to a running transfer (connection, delegate, open file, byte
 * count) is named in reflectionIgnore and has no property. The extra information is a map in
 * memory and a JSON text as a property.
 */
#pragma once
// The transfer record of one attachment (picture, movie, voice note), a row of "attMap" in
// "attachments.sql"; its row id is the transfer id that messages and screens name it by.
// Transfers run on the main thread while the in-modules make records on the stack's thread, so
// the fields are guarded.
#include "core/Reflected.h"
#include "core/SQLBonded.h"
#include "core/Value.h"
#include "messaging/GuardedFields.h"

#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <memory>

// The record holds the file only by shared_ptr, so the name is enough here; code that uses the
// file must include QFile.
class QFile;

namespace messaging {

inline const QString kAttachmentsTable = QStringLiteral("attMap");
inline const QString kAttachmentsDatabase = QStringLiteral("attachments.sql");

// These numbers leave the program: UploadAttachmentBinder writes the type into the operator
// message, a movie as type:'1', so renumbering would change what a sent message means.
enum AttachmentType { attPicture = 0, attMovie = 1, attSound = 2, attOther = 3 };
// AttachmentHelper::describe works out a progress for the first two, reports 1 for attDone and 0
// for the rest.
enum AttachmentState { attUploading = 0, attDownloading = 1, attThumbDownloading = 2, attDone = 3, attFailed = 4 };
// Decides what a finished upload sends: a short reference for the operator, an XML document for
// RCS.
enum AttachmentServerType { attServerOperator = 0, attServerRcs = 1 };

class AttachmentDelegate;
class HttpTransfer;

class AttachmentItem : public QObject,
                       public core::SQLBonded,
                       public core::Reflected,
                       public core::Describable,
                       private GuardedFields {
    Q_OBJECT
    Q_PROPERTY(qlonglong primKey READ primKey WRITE setPrimKey)
    Q_PROPERTY(QString serializedExtraInfo READ serializedExtraInfo WRITE setSerializedExtraInfo)
    Q_PROPERTY(int type READ type WRITE setType)
    Q_PROPERTY(qlonglong fileSize READ fileSize WRITE setFileSize)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPath WRITE setThumbnailPath)
    Q_PROPERTY(bool outcoming READ outcoming WRITE setOutcoming)
    Q_PROPERTY(QDateTime creationDate READ creationDate WRITE setCreationDate)
    Q_PROPERTY(int state READ state WRITE setState)
    Q_PROPERTY(int serverType READ serverType WRITE setServerType)

public:
    AttachmentItem();
    ~AttachmentItem() override;

    QStringList reflectionIgnore() const override
    {
        // extraInfo is listed because serializedExtraInfo already stands for it as a property.
        return {QStringLiteral("linkedConnection"), QStringLiteral("delegate"), QStringLiteral("fHandle"),
                QStringLiteral("bytesTransfered"), QStringLiteral("extraInfo")};
    }

    qlonglong primKey() const { return get(primKey_); }
    void setPrimKey(qlonglong v) { set(primKey_, v); }
    QString serializedExtraInfo() const;
    void setSerializedExtraInfo(const QString& json);
    int type() const { return get(type_); }
    void setType(int v) { set(type_, v); }
    qlonglong fileSize() const { return get(fileSize_); }
    void setFileSize(qlonglong v) { set(fileSize_, v); }
    QString filePath() const { return get(filePath_); }
    void setFilePath(const QString& v) { set(filePath_, v); }
    QString thumbnailPath() const { return get(thumbnailPath_); }
    void setThumbnailPath(const QString& v) { set(thumbnailPath_, v); }
    bool outcoming() const { return get(outcoming_); }
    void setOutcoming(bool v) { set(outcoming_, v); }
    QDateTime creationDate() const { return get(creationDate_); }
    void setCreationDate(const QDateTime& v) { set(creationDate_, v); }
    int state() const { return get(state_); }
    void setState(int v) { set(state_, v); }
    int serverType() const { return get(serverType_); }
    void setServerType(int v) { set(serverType_, v); }

    // Changing the returned copy does not touch the record; setExtra does.
    QVariantMap extraInfo() const { return get(extraInfo_); }
    // A missing key gives an empty string, the same as a key stored with an empty value.
    QString extra(const QString& key) const { return extraInfo().value(key).toString(); }
    void setExtra(const QString& key, const QString& value);
    qint64 bytesTransfered() const { return get(bytes_); }
    void setBytesTransfered(qint64 v) { set(bytes_, v); }
    std::shared_ptr<HttpTransfer> linkedConnection() const { return get(connection_); }
    void setLinkedConnection(const std::shared_ptr<HttpTransfer>& v) { set(connection_, v); }
    std::shared_ptr<AttachmentDelegate> delegate() const { return get(delegate_); }
    void setDelegate(const std::shared_ptr<AttachmentDelegate>& v) { set(delegate_, v); }
    // The open output file of a running download.
    std::shared_ptr<QFile> fHandle() const { return get(file_); }
    // Once the last reference is dropped, QFile closes the file in its destructor.
    void setFHandle(const std::shared_ptr<QFile>& v) { set(file_, v); }

    QString description() const override;

private:
    // Stays negative until an id is set; AttachmentHelper::sendAttachment likewise takes negative
    // numbers as error codes, not ids.
    qlonglong primKey_ = -1;
    int type_ = attPicture;
    qlonglong fileSize_ = 0;
    QString filePath_, thumbnailPath_;
    bool outcoming_ = false;
    QDateTime creationDate_;
    // A new record counts as uploading until setState says otherwise, so a download has to set its
    // own state.
    int state_ = attUploading;
    int serverType_ = attServerOperator;
    QVariantMap extraInfo_;
    qint64 bytes_ = 0;
    std::shared_ptr<HttpTransfer> connection_;
    std::shared_ptr<AttachmentDelegate> delegate_;
    std::shared_ptr<QFile> file_;
};

using AttachmentItemRef = std::shared_ptr<AttachmentItem>;

} // namespace messaging
