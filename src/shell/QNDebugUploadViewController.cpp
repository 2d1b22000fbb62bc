/*
 * Lists the log files in Documents, posts them to the configured receiver and deletes them, after
 * delivery or on request. upload() closes the log engine, lets send_logs() start the request and
 * starts the engine again; the reply's finished signal later leads to uploadFinished() or
 * uploadFailed(). request_ is both the handle of the running request and the mark that one is
 * under way. fileArray_ holds the paths that went into that request, and delivery deletes just
 * those.
 */
#include "shell/QNDebugUploadViewController.h"

#include "core/DeviceIdentity.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/LoggableUrl.h"
#include "platform/Paths.h"
#include "platform/ReplyLimits.h"
#include "shell/LogEngineControl.h"
#include "webapi/WebAPIBuildInfo.h"
#include "widgets/ScreenSupport.h"

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QUuid>

namespace shell {

namespace {
// 20 minutes in milliseconds. Qt counts a transfer timeout from the last bytes moved, so this
// limits a stall and not the length of the whole upload.
constexpr int UploadTimeoutMs = 1200 * 1000;

QString setting(const char* key) { return widgets::buildSetting(QLatin1String(key)).toString(); }
// toInt() gives 0 for text that is not a number, so only a value that converts to 1 allows
// uploading.
bool uploadAllowed() { return widgets::buildSetting(QStringLiteral("logUpload")).toString().toInt() == 1; }

QPushButton* bottomBarButton(const QString& title, QWidget* parent, const QRect& frame)
{
    auto* button = new QPushButton(title, parent);
    button->setGeometry(frame);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; border-radius: 6px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #4f8fd8, stop:1 #1f5aa6); }"
        "QPushButton:pressed { color: #b0b0b0; background: #1a4c8c; }"));
    return button;
}
} // namespace

// The compile-time switch gives only the starting value of allowPlainHttp_; setAllowPlainHttp()
// can change it before an upload.
QNDebugUploadViewController::QNDebugUploadViewController(const QSize& parentSize, QWidget* parent)
    : QWidget(parent)
    , network_(new QNetworkAccessManager(this))
    , allowPlainHttp_(OPERATOR_WEBAPI_ALLOW_HTTP != 0)
{
    loadView(parentSize);
}

// Drops a running request while the members still exist, so its finished handler cannot run on a
// half-destroyed widget.
QNDebugUploadViewController::~QNDebugUploadViewController() { cancelRequest(); }

// Runs once, from the constructor: each call creates a new set of widgets. Positions are computed
// from the given size and do not follow later resizes. For 320 x 480 the text takes 300 x 240 at
// (10, 10), the progress bar lies at y 260, and the two buttons stand at x 10 and x 170, y 290,
// with 20 pixels between them.
void QNDebugUploadViewController::loadView(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    resize(size);
    setAttribute(Qt::WA_TranslucentBackground);
    resultView_ = new QTextEdit(this);
    resultView_->setGeometry(10, 10, w - 20, h / 2);
    resultView_->setReadOnly(true);
    resultView_->setStyleSheet(QStringLiteral("QTextEdit { background: white; color: black; }"));
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setGeometry(10, h / 2 + 20, w - 20, 10);
    progressIndicator_->setRange(0, 100);
    progressIndicator_->setValue(0);
    progressIndicator_->setTextVisible(false);
    activityIndicator_ = new QProgressBar(this);
    activityIndicator_->setGeometry(w / 2 - 35, h / 2 - 35, 70, 70);
    // Equal minimum and maximum turn a QProgressBar into a busy indicator without a percentage.
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->hide();
    uploadButton_ = bottomBarButton(widgets::localized("Upload"), this, QRect(w / 2 - 150, h / 2 + 50, 140, 60));
    deleteButton_ = bottomBarButton(widgets::localized("Delete logs"), this, QRect(w / 2 + 10, h / 2 + 50, 140, 60));
    connect(uploadButton_, &QPushButton::clicked, this, &QNDebugUploadViewController::upload);
    connect(deleteButton_, &QPushButton::clicked, this, &QNDebugUploadViewController::deleteLogs);
    listFiles();
}

// The name must be the product name, an underscore, seven groups of digits joined by hyphens, and
// ".txt". For the product "App", "App_1-2-3-4-5-6-7.txt" matches and "App_1-2-3.txt" does not. The
// product name is escaped so that a dot or bracket in it stands for itself. An empty product name
// matches nothing.
bool QNDebugUploadViewController::isLogFileName(const QString& fileName, const QString& productName)
{
    if (productName.isEmpty())
        return false;
    const QRegularExpression pattern(
        QStringLiteral("^%1_\\d+-\\d+-\\d+-\\d+-\\d+-\\d+-\\d+\\.txt$").arg(QRegularExpression::escape(productName)));
    return pattern.match(fileName).hasMatch();
}

// Reads the folder anew on each call. The list, the upload and the deletion all take their files
// from here, so this filter decides what may be sent or removed. An empty "Name" setting or a
// missing folder gives an empty list.
QStringList QNDebugUploadViewController::logFilePaths()
{
    const QString name = setting("Name");
    QDir documents(platform::Paths::documents());
    QStringList paths;
    if (name.isEmpty() || !documents.exists())
        return paths;
    const QFileInfoList entries = documents.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // QDir::Files also returns links to files; they are left out so that only files lying in
        // the folder itself are sent.
        if (!entry.isSymLink() && isLogFileName(entry.fileName(), name))
            paths << entry.absoluteFilePath();
    }
    return paths;
}

void QNDebugUploadViewController::listFiles()
{
    QString text = QStringLiteral("Files:");
    for (const QString& path : logFilePaths())
        text = core::format("%@\n%s", text, QFileInfo(path).fileName());
    resultView_->setPlainText(text);
}

// Builds the address from a strictly parsed receiver. An empty QUrl means refusal, which
// send_logs() detects with isValid(). The scheme is compared in lower case, and plain http passes
// only with allowPlainHttp.
QUrl QNDebugUploadViewController::uploadUrl(const QString& receiver, const QString& udid, const QString& version,
                                            bool allowPlainHttp)
{
    QUrl base(receiver, QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    if (scheme == QLatin1String("http") && !allowPlainHttp)
        return {};
    // Removes the receiver's own query, because the format below adds its own "?".
    base.setQuery(QString());
    // Both values are percent-encoded before they are joined, so a "&" in one cannot start another
    // parameter: "a b&c" becomes "a%20b%26c".
    const QString text = core::format("%@?udid=%@&ver=%@", base.toString(QUrl::FullyEncoded),
                                      QString::fromLatin1(QUrl::toPercentEncoding(udid)),
                                      QString::fromLatin1(QUrl::toPercentEncoding(version)));
    return QUrl(text, QUrl::StrictMode);
}

// send_logs() returns as soon as the request is started, so the engine is running again before the
// answer comes. A log file created after that is not in fileArray_ and survives uploadFinished().
// The early returns of send_logs() also come back here, so the engine is restarted in those cases
// too.
void QNDebugUploadViewController::upload()
{
    const auto engine = LogEngineControl::fromRegistry();
    engine->logEngineCleanup();
    send_logs();
    engine->initLogEngine(5);
}

// Checks run from cheap to costly, and one request runs at a time. A refused address is reported
// with uploadDone(false); the other early returns emit nothing, so a caller cannot count on a
// signal after each call.
void QNDebugUploadViewController::send_logs()
{
    if (!uploadAllowed())
        return;
    if (request_) {
        LOGW("A log upload is already under way");
        return;
    }
    const QString receiver = setting("logReceiverURL");
    const QUrl url
        = uploadUrl(receiver, core::DeviceIdentity::uniqueDeviceIdentifier(), setting("Ver"), allowPlainHttp_);
    if (!url.isValid()) {
        LOGE("Log receiver %@ is not an allowed https address: no upload", core::loggableText(receiver));
        emit uploadDone(false);
        return;
    }
    if (!QDir(platform::Paths::documents()).exists()) {
        LOGE("No Documents folder to upload logs from");
        return;
    }

    // The boundary is set on the multipart and again in the Content-Type header. The two must be
    // the same text, or the receiver cannot split the body into parts.
    const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multipart->setBoundary(boundary);
    fileArray_.clear();
    QMimeDatabase mimes;
    for (const QString& path : logFilePaths()) {
        // The multipart owns the file, so one that fails to open is freed with it too. An opened
        // file must live until the body is sent, since setBodyDevice() neither copies the content
        // nor takes ownership.
        auto* file = new QFile(path, multipart);
        if (!file->open(QIODevice::ReadOnly)) {
            LOGE("Log file %@ cannot be read: %@", path, file->errorString());
            continue;
        }
        const QString name = QFileInfo(path).fileName();
        // Looks at the extension only, so the log is not read just to find its type.
        const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%1\"").arg(name));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       type.isDefault() ? QStringLiteral("application/octet-stream") : type.name());
        part.setBodyDevice(file);
        multipart->append(part);
        // Only files that became a part are noted; an unreadable one is neither sent nor deleted
        // later.
        fileArray_ << path;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(UploadTimeoutMs);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (fileArray_.isEmpty()) {
        // No log file: no parts and an empty body.
        delete multipart;
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data; charset=UTF-8; boundary=") + boundary);
        request_ = network_->post(request, QByteArray());
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data; charset=UTF-8; boundary=") + boundary);
        request_ = network_->post(request, multipart);
        // Qt reads the parts while sending, so the multipart has to outlive the request. As a
        // child of the reply it is freed with it, and the files with it in turn.
        multipart->setParent(request_);
    }
    QNetworkReply* reply = request_;
    // The answer says only whether the upload was taken.
    platform::capReply(reply, 64 * 1024);
    progressIndicator_->setValue(0);
    activityIndicator_->show();
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Qt reports -1 for an unknown size and 0 can occur as well; both would spoil the
        // division. With 512 of 2048 bytes sent the bar shows 25.
        if (total > 0)
            progressIndicator_->setValue(int(sent * 100 / total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // An answer from a reply that is no longer the current one is ignored.
        if (reply != request_)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Both tests are needed: a reply may end without a network error and still carry a status
        // outside 200 to 299, which does not count as delivered.
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299)
            uploadFinished();
        else
            uploadFailed(status && !platform::replyOverCap(reply) ? QStringLiteral("HTTP %1").arg(status)
                                                                  : core::loggableText(platform::replyError(reply)));
    });
}

// Runs inside the reply's own signal, hence deleteLater(). The request and file list are cleared
// before uploadDone(true), so a slot may start the next upload at once. A file that cannot be
// removed is only logged; it stays in the folder and goes out again with the next upload.
void QNDebugUploadViewController::uploadFinished()
{
    request_->deleteLater();
    request_ = nullptr;
    activityIndicator_->hide();
    progressIndicator_->setValue(100);
    for (const QString& path : std::as_const(fileArray_)) {
        if (!QFile::remove(path))
            LOGE("Uploaded log file %@ could not be deleted", path);
    }
    LOGI("Uploaded %d log files", int(fileArray_.size()));
    fileArray_.clear();
    listFiles();
    emit uploadDone(true);
}

// The files stay on disk; only the list of paths is cleared, after it has been logged. The next
// upload collects them again through logFilePaths().
void QNDebugUploadViewController::uploadFailed(const QString& reason)
{
    LOGE("uploadFailed of %d files", int(fileArray_.size()));
    for (const QString& path : std::as_const(fileArray_))
        LOGE("%@", path);
    LOGE("Log upload failed: %@", reason);
    cancelRequest();
    activityIndicator_->hide();
    fileArray_.clear();
    emit uploadDone(false);
}

// Does nothing without a request. The order matters: abort() emits finished at once, and with the
// connections still in place that would lead back into uploadFailed().
void QNDebugUploadViewController::cancelRequest()
{
    if (!request_)
        return;
    QNetworkReply* reply = request_;
    request_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

// Works on the files present now, whether or not uploading is allowed. The engine is closed before
// the removal and started after the list is refreshed.
void QNDebugUploadViewController::deleteLogs()
{
    const auto engine = LogEngineControl::fromRegistry();
    engine->logEngineCleanup();
    for (const QString& path : logFilePaths()) {
        if (!QFile::remove(path))
            LOGE("Log file %@ could not be deleted", path);
    }
    listFiles();
    engine->initLogEngine(5);
}

} // namespace shell
