#pragma once
// What the callback screen's buttons do ("CallbackHelper" in the registry): pick the source or
// destination number from the contacts, start and hang up the callback through the operator's
// service, and write each status text into "callback.status" for the screen.
#include "calling/CallbackManager.h"
#include "calling/ContactsPicking.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace calling {

class CallbackHelper : public QObject, public CallbackManagerDelegate, public ContactsPickerDelegate {
    Q_OBJECT
    // Set by the navigation shell each time it builds the screen; not owned.
    Q_PROPERTY(QObject* screen READ screen WRITE setScreen)
public:
    CallbackHelper();
    ~CallbackHelper() override;

    // The registered helper, made and registered (for the life of the process) on first use.
    static std::shared_ptr<CallbackHelper> registered();

    QObject* screen() const { return mScreen; }
    void setScreen(QObject* screen) { mScreen = screen; }

    Q_INVOKABLE void onSelectSrcFromCtxPressed();
    Q_INVOKABLE void onSelectDestFromCtxPressed();
    Q_INVOKABLE void doCall();
    Q_INVOKABLE void doHangup();

    void onCallbackStatusChange(const QString& status, int code) override;
    bool contactPicked(const QVariant& contact, const QVariant& defaultCallItem) override;
    bool numberPicked(const QVariant& contact, const QVariant& number, const QVariant& callItem) override;
    void pickerCancelled() override;

    // The callback type of "callback.simulInvite": 1 when it is on, 0 when off or absent.
    static int simulInviteType();
    CallbackManager* manager() const { return callbackMgr.get(); }
    bool selectingSource() const { return selectSourceCtx; }

private:
    void openPicker(bool source);
    bool takePicked(const QVariant& callItem);
    void showStatus(const QString& text);

    bool selectSourceCtx = false;
    std::shared_ptr<CallbackManager> callbackMgr;
    QPointer<QObject> mScreen;
};

} // namespace calling
