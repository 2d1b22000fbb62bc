#pragma once
// Widgets belong to the GUI thread (the thread of the application object): engine, stack and
// worker threads reach a screen only through a post to it. `assertGuiThread` is the check at a
// screen's entry points: off the GUI thread it logs where, with the stack, and in a checking
// build (Debug or a sanitizer build, as the test build is) it aborts, so that a test finds the
// path instead of a use-after-free some time later.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>

namespace core {

// True on the application object's thread, and when there is no application object yet.
bool isGuiThread();

void assertGuiThread(const char* where);

// Whether assertGuiThread aborts in this build.
bool guiThreadChecksAbort();

// Runs `work` later on the GUI thread, in posting order with the other posts of this thread.
void postToGuiThread(std::function<void()> work);

// Where a post for `receiver` is queued: the application object for a receiver on the GUI thread
// (a screen may be deleted at any moment there, and a post must never sit on a dying object),
// else the receiver itself, which must then stay until nothing posts to it any more.
QObject* postContextFor(QObject* receiver);

// Runs `work` later on the thread of `context` (from postContextFor), in posting order, also when
// posted from that thread, and not at all once `receiver` is gone. `receiver` is looked at only
// there.
void postToReceiver(const QPointer<QObject>& receiver, QObject* context, std::function<void()> work);

// Runs `work` on the GUI thread with the screen, and not at all once the screen is gone. The
// screen is looked at only on the GUI thread, where it is also deleted.
template <class Screen> void postToScreen(QPointer<Screen> screen, std::function<void(Screen*)> work)
{
    QPointer<QObject> receiver = screen.data();
    postToReceiver(receiver, QCoreApplication::instance(), [screen, work = std::move(work)] {
        if (screen)
            work(screen.data());
    });
}

} // namespace core
