#pragma once
#include <QObject>

class QSocketNotifier;

namespace app {

// SIGTERM and SIGINT end the program through its normal termination. The handler only writes
// the signal's number to a pipe; the event loop reads it and quits, so the termination steps run
// on the main thread as for any other quit.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // True once a signal has arrived (a start still booting ends as soon as its boot has).
    bool received() const { return signalled; }

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier = nullptr;
    bool signalled = false;
};

} // namespace app
