#pragma once
// The log files kept in Documents: listed, uploaded in one multipart POST to the operator's log
// receiver (deleted once delivered), or deleted on request.
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QNetworkAccessManager;
#include <QNetworkReply>
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace shell {

class QNDebugUploadViewController : public QWidget {
    Q_OBJECT
public:
    // W x H of the parent controller's view.
    explicit QNDebugUploadViewController(const QSize& parentSize = QSize(320, 480), QWidget* parent = nullptr);
    ~QNDebugUploadViewController() override;

    void loadView(const QSize& parentSize);
    void listFiles();
    void upload();
    void send_logs();
    void deleteLogs();

    // Log files of the Documents folder: regular files named as the log engine names them
    // ("NAME_w-d-m-y-h-m-s.txt" for the "Name" setting), in folder order.
    static QStringList logFilePaths();
    static bool isLogFileName(const QString& fileName, const QString& productName);
    // "logReceiverURL" with the percent-encoded identifier and version; invalid when the address
    // is not http(s), or plain http while the build does not allow it.
    static QUrl uploadUrl(const QString& receiver, const QString& udid, const QString& version, bool allowPlainHttp);

    // Plain-HTTP receivers are refused unless the build allows plain HTTP.
    bool allowPlainHttp() const { return allowPlainHttp_; }
    void setAllowPlainHttp(bool allow) { allowPlainHttp_ = allow; }

    QTextEdit* resultView() const { return resultView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QProgressBar* activityIndicator() const { return activityIndicator_; }
    QPushButton* uploadButton() const { return uploadButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QNetworkReply* request_loc() const { return request_; }
    QStringList fileArray() const { return fileArray_; }

signals:
    // Delivered or not, once per upload that was sent.
    void uploadDone(bool delivered);

private:
    void uploadFinished();
    void uploadFailed(const QString& reason);
    void cancelRequest();

    QTextEdit* resultView_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QProgressBar* activityIndicator_ = nullptr;
    QPushButton* uploadButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> request_;
    QStringList fileArray_;
    bool allowPlainHttp_ = false;
};

} // namespace shell
