#pragma once
// Scans one QR code with the camera and hands its text to the caller: the reader screen is shown
// full screen through the navigation shell until a code is read, the user cancels or the reader
// cannot read; exactly one of the two callbacks follows. Published as "QRScanner" by
// setupAndRegister, for builds that want it. Main thread only.
#include <QObject>
#include <QPointer>

#include <functional>

namespace widgets {

class QRReaderView;

class QRCodeScanner : public QObject {
    Q_OBJECT
public:
    using Success = std::function<void(const QString& text)>;
    using Cancel = std::function<void()>;

    // Registers a scanner as the constant "QRScanner"; a second call is a programming error.
    static void setupAndRegister();

    // A scan still pending loses both of its callbacks, uncalled.
    void scanWithSuccessBlock(Success success, Cancel cancel);
    // Success invokes target's successMethod with the text; cancel invokes cancelMethod.
    void scanWithTarget(QObject* target, const char* successMethod, const char* cancelMethod);

    // The reader's reports.
    void readerDecoded(QRReaderView* reader, const QStringList& texts);
    void readerCancelled(QRReaderView* reader);
    void readerFailedToRead(QRReaderView* reader, bool retry);

    // The reader shown now, for tests; null when none.
    QRReaderView* currentReader() const { return reader; }

private:
    void finish();

    Success successBlock;
    Cancel cancelBlock;
    QPointer<QRReaderView> reader;
};

} // namespace widgets
