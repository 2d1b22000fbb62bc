#pragma once
// One account as the engine holds it in the stack: the account's uid, its stack account index and
// that of its second registration, and its values. Read from several threads while the engine
// thread changes it.
#include <QMutex>
#include <QObject>
#include <QVariantMap>

#include <atomic>

namespace sip {

class SipAccount : public QObject {
    Q_OBJECT
public:
    static constexpr int none = -1;

    SipAccount() = default;
    SipAccount(int uid, int pjsipAccIndex, const QVariantMap& settings);

    int uid() const { return uid_.load(); }
    void setUid(int uid) { uid_.store(uid); }
    int pjsipAccIndex() const { return pjsipAccIndex_.load(); }
    void setPjsipAccIndex(int index) { pjsipAccIndex_.store(index); }
    int subAccountpjsipAccIndex() const { return subAccountpjsipAccIndex_.load(); }
    void setSubAccountpjsipAccIndex(int index) { subAccountpjsipAccIndex_.store(index); }

    // A copy: the screens change the account's values on the main thread while the engine reads.
    QVariantMap settings() const;
    void setSettings(const QVariantMap& settings);

private:
    std::atomic<int> uid_{none};
    std::atomic<int> pjsipAccIndex_{none};
    std::atomic<int> subAccountpjsipAccIndex_{none};
    mutable QMutex mutex;
    QVariantMap settings_;
};

} // namespace sip
