#pragma once
// What the recents screens reach outside themselves: the call history, the call-back, the
// contacts store and the screens other subsystems register. Tests hand in their own.
#include "contacts/ContactV2.h"
#include "contacts/ContactV2Storage.h"
#include "history/RecentsManagerDataSource.h"

#include <QImage>
#include <functional>
#include <memory>

class QObject;

namespace history_ui {

struct RecentsServices {
    std::function<std::shared_ptr<history::RecentsManagerDataSource>()> history;
    std::function<void(const QString& number, QObject* parent)> callBack;
    // The contact item for a number or address, or null.
    std::function<contacts::SubaccountRef(const QString& address)> findContact;
    std::function<QList<contacts::ContactRef>()> contacts;
    std::function<bool(const contacts::ContactRef& contact)> storeContact;
    std::function<void(const std::shared_ptr<contacts::ContactV2Observer>& observer)> observeContacts;
    std::function<QImage()> defaultAvatar;

    // "recentCalls.mgr", the call maker, "ctxCore.instance" and its transformers, "avatarMgr.avatar".
    static RecentsServices fromRegistry();

    // The call history, or null when the service is missing (it did not start).
    std::shared_ptr<history::RecentsManagerDataSource> historyOrNull() const;
};

// "sip:" and the party's address without display name, brackets, scheme or parameters, as a
// contact's call item.
QString sipCallItemOf(const QString& remoteSipUri);

} // namespace history_ui
