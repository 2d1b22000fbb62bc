#pragma once
// New messages reach a screen in batches: the store's listener calls add on any thread, and the
// screen's handler runs on the GUI thread at most once per kBatchMs with all that came meanwhile,
// so that a burst of arrivals costs the window a few rebuilds, not one per message.
#include "core/GuiThread.h"
#include "messaging/SipSimpleSms.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>

namespace messaging {

template <class Screen> class ArrivalBatches {
public:
    static constexpr int kBatchMs = 150;
    using Handler = void (Screen::*)(const QList<SmsRef>&);

    ArrivalBatches(Screen* screen, Handler handler)
        : screen(screen)
        , handler(handler)
    {
    }

    void add(const SmsRef& sms)
    {
        {
            std::lock_guard lock(state->mutex);
            state->waiting.append(sms);
            if (state->waiting.size() > 1)
                return; // a batch is on its way
        }
        core::postToScreen<Screen>(screen, [state = state, handler = handler](Screen* s) {
            QTimer::singleShot(kBatchMs, s, [state, handler, s] {
                QList<SmsRef> batch;
                {
                    std::lock_guard lock(state->mutex);
                    batch.swap(state->waiting);
                }
                (s->*handler)(batch);
            });
        });
    }

private:
    struct State {
        std::mutex mutex;
        QList<SmsRef> waiting;
    };
    const std::shared_ptr<State> state = std::make_shared<State>();
    QPointer<Screen> screen;
    Handler handler;
};

} // namespace messaging
