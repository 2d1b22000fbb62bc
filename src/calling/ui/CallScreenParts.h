#pragma once
// What the parts of the in-call screen share: the calls on it (each call's panel and what the
// screen keeps about it), the front call, the mode, the root view, and the parts themselves, so
// that one part can ask another. The screen's manager owns all of it. Main thread only.
#include "calling/ui/CallView.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

namespace calling {
class CallViewUIDelegateProtocol;
} // namespace calling

namespace calling_ui {

class CallViewManager;
class CallChatOverlay;
class CallControls;
class CallPanelsLayout;
class CallStatistics;
class CallVideoScene;

// One call on the screen.
struct CallItem {
    CallView* view = nullptr;
    QVariant videoView;
    bool removeProcessed = false;
    bool inConference = false;
    bool wantVideo = false;
    bool wantVideoByMe = false;
    int messagesPosibility = 0;
    int frontState = 0;
    int unread = 0;
};
using CallItemRef = std::shared_ptr<CallItem>;

struct CallScreenParts {
    explicit CallScreenParts(CallViewManager& owner)
        : manager(owner)
    {
    }

    CallViewManager& manager;
    // The bridge, which hears the user's actions.
    calling::CallViewUIDelegateProtocol* delegate() const;

    QPointer<QWidget> root;
    std::vector<CallItemRef> nonConferenceCalls;
    std::vector<CallItemRef> conferenceCalls;
    std::vector<CallItemRef> callToRemove;
    CallItemRef frontCall;
    // 0 stacked, 2 full (1 is never used).
    int mode = 0;
    // The bridge heard that the screen may go, once per emptying.
    bool toldRemoved = false;

    CallStatistics* statistics = nullptr;
    CallChatOverlay* chat = nullptr;
    CallControls* controls = nullptr;
    CallPanelsLayout* layout = nullptr;
    CallVideoScene* video = nullptr;

    CallItemRef callItemForId(int callId) const;
    static bool callIsActiveOrHold(const CallView* view);
    int countOfNonConferenceActiveOrHold() const;
    int countOfTopCalls() const;
};

// Whether a call in this state is under way (active or held).
bool callRunning(CallViewState state);
// A screen widget's transparency: shown at 1, hidden at 0, an opacity effect between.
void setAlpha(QWidget* widget, qreal alpha);
qreal alphaOf(const QWidget* widget);
QVariant callScreenSetting(const char* key);

} // namespace calling_ui
