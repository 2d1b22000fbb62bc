/*
 * Runs one scan at a time: it keeps the two callbacks, shows a reader through the shell and turns
 * the reader's signals into one callback. Decoding, cancelling and failing all go through
 * finish(), which detaches and dismisses the reader before the callback runs.
 */
#include "widgets/media/QRCodeScanner.h"

#include "core/Askable.h"
#include "core/Log.h"
#include "core/Value.h"
#include "widgets/ViewPresenter.h"
#include "widgets/media/Keys.h"
#include "widgets/media/QRReaderView.h"

namespace widgets {

void QRCodeScanner::setupAndRegister()
{
    core::Askable::registerConstValue(std::make_shared<QRCodeScanner>(), widgets::kQRScanner);
}

void QRCodeScanner::scanWithSuccessBlock(Success success, Cancel cancel)
{
    successBlock = std::move(success);
    cancelBlock = std::move(cancel);
    const auto shell = ViewPresenter::fromRegistry();
    if (!shell) {
        LOGE("code scanner: no navigation shell to show the reader");
        // Without a shell the scan ends as cancelled, and the cancel callback runs before this
        // call returns.
        readerFailedToRead(nullptr, false);
        return;
    }
    // The earlier reader of an unfinished scan answers no more.
    if (reader)
        disconnect(reader, nullptr, this, nullptr);
    auto* view = new QRReaderView;
    reader = view;
    connect(view, &QRReaderView::decoded, this, [this, view](const QStringList& texts) { readerDecoded(view, texts); });
    connect(view, &QRReaderView::cancelled, this, [this, view] { readerCancelled(view); });
    connect(view, &QRReaderView::failedToRead, this, [this, view](bool retry) { readerFailedToRead(view, retry); });
    shell->pressentFullScreenViewController(view);
}

void QRCodeScanner::scanWithTarget(QObject* target, const char* successMethod, const char* cancelMethod)
{
    // The target may be deleted during the scan, after which its methods are no longer invoked.
    // The method names are copied because the caller's strings need not outlive this call.
    const QPointer<QObject> weak(target);
    const QByteArray onSuccess(successMethod), onCancel(cancelMethod);
    scanWithSuccessBlock(
        [weak, onSuccess](const QString& text) {
            if (weak && !QMetaObject::invokeMethod(weak, onSuccess.constData(), Q_ARG(QString, text)))
                LOGE("code scanner: %@ cannot be called", QString::fromLatin1(onSuccess));
        },
        [weak, onCancel] {
            if (weak && !QMetaObject::invokeMethod(weak, onCancel.constData()))
                LOGE("code scanner: %@ cannot be called", QString::fromLatin1(onCancel));
        });
}

void QRCodeScanner::readerDecoded(QRReaderView*, const QStringList& texts)
{
    // An empty result leaves the scan running.
    if (texts.isEmpty())
        return;
    cancelBlock = nullptr;
    // Taken out of the member before it is called, so that a new scan started from the callback
    // keeps its own callbacks.
    const Success success = std::exchange(successBlock, nullptr);
    finish();
    if (success)
        success(texts.front());
}

void QRCodeScanner::readerCancelled(QRReaderView*)
{
    successBlock = nullptr;
    const Cancel cancel = std::exchange(cancelBlock, nullptr);
    finish();
    if (cancel)
        cancel();
}

// The retry flag is ignored, and a failure counts as a cancel.
void QRCodeScanner::readerFailedToRead(QRReaderView* view, bool) { readerCancelled(view); }

void QRCodeScanner::finish()
{
    if (!reader)
        return;
    // Disconnected before dismissing, so that closing the reader cannot report a second outcome.
    disconnect(reader, nullptr, this, nullptr);
    reader = nullptr;
    if (const auto shell = ViewPresenter::fromRegistry())
        shell->dismissFullScreen();
}

} // namespace widgets
