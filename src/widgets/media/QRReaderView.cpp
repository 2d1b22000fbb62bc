/*
 * Shows camera frames and searches them for codes until there is an outcome. Frames pass from the
 * video sink through onFrame() and presentFrame() to scanImage(), and the camera starts with the
 * first show. The flag "reported" is shared by the decoding, cancelling and no-camera paths, so
 * one view emits at most one of its three signals.
 */
#include "widgets/media/QRReaderView.h"

#include "core/Log.h"
#include "widgets/media/AudioDevices.h"
#include "widgets/media/CodeReader.h"

#include <QCamera>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace widgets {

QRReaderView::QRReaderView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QRReaderView"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    auto* layout = new QVBoxLayout(this);
    preview = new QLabel(this);
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumSize(200, 200);
    preview->setText(tr("Point the camera at a QR code"));
    layout->addWidget(preview, 1);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QPushButton::clicked, this, &QRReaderView::cancel);
    layout->addWidget(cancelButton);
}

QRReaderView::~QRReaderView() = default;

void QRReaderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A view can be shown again after being hidden, but the camera is set up once.
    if (started)
        return;
    started = true;
    if (!AudioDevices::current()->hasCamera()) {
        LOGW("code scanner: no camera");
        // Reported from the event loop, so that a listener does not close this view in the middle
        // of its show event. The user may cancel before then, hence the check inside.
        QTimer::singleShot(0, this, [this] {
            if (!reported) {
                reported = true;
                emit failedToRead(false);
            }
        });
        return;
    }
    camera = std::make_unique<QCamera>();
    session = std::make_unique<QMediaCaptureSession>();
    sink = std::make_unique<QVideoSink>();
    session->setCamera(camera.get());
    session->setVideoSink(sink.get());
    connect(sink.get(), &QVideoSink::videoFrameChanged, this, &QRReaderView::onFrame);
    camera->start();
}

void QRReaderView::onFrame(const QVideoFrame& frame) { presentFrame(frame.toImage()); }

void QRReaderView::presentFrame(const QImage& picture)
{
    // A null picture leaves the previous one on display. A 640x480 frame in a 200x200 label is
    // drawn at 200x150.
    if (!picture.isNull())
        preview->setPixmap(QPixmap::fromImage(picture).scaled(preview->size(), Qt::KeepAspectRatio));
    scanImage(picture);
}

void QRReaderView::scanImage(const QImage& picture)
{
    // Frames can still arrive after the outcome is known, and they are not searched.
    if (reported)
        return;
    const QStringList texts = readCodes(picture);
    if (texts.isEmpty())
        return;
    // Set before the signal, so that a listener calling cancel() causes no second report.
    reported = true;
    if (camera)
        camera->stop();
    emit decoded(texts);
}

void QRReaderView::cancel()
{
    if (reported)
        return;
    reported = true;
    if (camera)
        camera->stop();
    emit cancelled();
}

} // namespace widgets
