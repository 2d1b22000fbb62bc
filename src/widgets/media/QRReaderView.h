#pragma once
// The camera reader screen of the code scanner: the camera's picture with a cancel button. Each
// frame is searched for codes; the first frame that holds one is reported, once. Without a
// camera it reports that it cannot read.
#include <QWidget>

#include <memory>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace widgets {

class QRReaderView : public QWidget {
    Q_OBJECT
public:
    explicit QRReaderView(QWidget* parent = nullptr);
    ~QRReaderView() override;

    // Searches one picture, as a camera frame would be.
    void scanImage(const QImage& picture);
    // Shows a camera picture and searches it.
    void presentFrame(const QImage& picture);
    void cancel();

signals:
    void decoded(const QStringList& texts);
    void cancelled();
    void failedToRead(bool retry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onFrame(const QVideoFrame& frame);

    QLabel* preview = nullptr;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QVideoSink> sink;
    bool reported = false;
    bool started = false;
};

} // namespace widgets
