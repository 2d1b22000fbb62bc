#pragma once
// An accounts manager's account-state source for screen tests: registered as
// "accounts.mgr.instance", it tells its listeners an event as the manager does, queued to each
// listener's receiver thread.
#include "core/AccountStateEvents.h"
#include "core/Askable.h"
#include "core/GuiThread.h"
#include "core/Keys.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <vector>

namespace testing_support {

class FakeAccountStates : public QObject, public core::AccountStateEvents {
public:
    static std::shared_ptr<FakeAccountStates> registered()
    {
        auto source = std::make_shared<FakeAccountStates>();
        core::Askable::registerConstValue(source, core::kAccountsMgrInstance.text());
        core::announceAccountStateSource(source);
        return source;
    }
    static void unregister() { core::Askable::unregisterKey(core::kAccountsMgrInstance); }

    void addAccountStateListener(const std::shared_ptr<core::AccountStateListener>& listener,
                                 QObject* receiver) override
    {
        std::lock_guard lock(mutex);
        listeners.push_back({listener, receiver, core::postContextFor(receiver)});
    }
    void removeAccountStateListener(const core::AccountStateListener* listener) override
    {
        std::lock_guard lock(mutex);
        std::erase_if(listeners, [listener](const Entry& e) { return e.listener.get() == listener; });
    }
    void tell(const core::AccountStateEvent& event)
    {
        std::lock_guard lock(mutex);
        for (const Entry& e : listeners)
            core::postToReceiver(e.receiver, e.context, [l = e.listener, event] { l->accountStateChanged(event); });
    }
    // Tells the event and runs the GUI thread's loop until its GUI-thread listeners have heard it
    // (a marker queued after them comes through); false when timeoutMs passed first.
    [[nodiscard]] bool tellOnGuiThread(const core::AccountStateEvent& event, int timeoutMs = 5000)
    {
        tell(event);
        QEventLoop loop;
        auto delivered = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [delivered, waiting = QPointer<QEventLoop>(&loop)] {
                *delivered = true;
                if (waiting)
                    waiting->quit();
            },
            Qt::QueuedConnection);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return *delivered;
    }
    size_t listenerCount() const
    {
        std::lock_guard lock(mutex);
        return listeners.size();
    }

private:
    struct Entry {
        std::shared_ptr<core::AccountStateListener> listener;
        QPointer<QObject> receiver;
        QObject* context;
    };
    mutable std::mutex mutex;
    std::vector<Entry> listeners;
};

} // namespace testing_support
