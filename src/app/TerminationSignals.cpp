/*
 * Turns SIGTERM and SIGINT into a Qt signal emitted from the event loop. The handler writes the
 * signal's number as one byte into a socket pair, and a notifier on the other end reads it back.
 * The pair is file-level state because a signal handler receives no object.
 */
#include "app/TerminationSignals.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {
int pipeEnds[2] = {-1, -1};

void onSignal(int number)
{
    // write may change errno, which the interrupted code may be just about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void handle(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        LOGE("No termination on SIGTERM and SIGINT: socketpair failed (%@)", QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // The socket does not block, so read ends the loop once it is empty; two signals in quick
        // succession are emitted as two.
        while (::read(pipeEnds[0], &byte, 1) == 1) {
            signalled = true;
            LOGI("Signal %d received: terminating", int(byte));
            emit terminationRequested(byte);
        }
    });
    // Installed last, when the pair and its reader are both in place.
    handle(SIGTERM, onSignal);
    handle(SIGINT, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier)
        return;
    // The default actions return before the ends are closed, so no later signal writes to a closed
    // descriptor.
    handle(SIGTERM, SIG_DFL);
    handle(SIGINT, SIG_DFL);
    delete notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace app
