#pragma once
// Extra headers for outgoing requests: numbered rules that add a header to, or take one out of,
// every request of a method. Installed as the stack's outgoing-request hook; rules may change
// from any thread while the stack runs.
#include "sip/PJSipExtModule.h"
#include "stack/Types.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sip {

class SipHeaderManipulation {
public:
    enum Type : qint32 { Add = 0, Remove = 1 };

    Type type() const { return mType; }
    void setType(Type type) { mType = type; }
    QString sipCommand() const { return mSipCommand; }
    // An empty method name is a programming error.
    void setSipCommand(const QString& command);
    QString commandHeader() const { return mCommandHeader; }
    void setCommandHeader(const QString& header) { mCommandHeader = header; }
    QString headerValue() const { return mHeaderValue; }
    void setHeaderValue(const QString& value) { mHeaderValue = value; }

private:
    Type mType = Add;
    QString mSipCommand;
    QString mCommandHeader;
    QString mHeaderValue;
};

class SipHeadersManipulator : public QObject, public PJSipExtModule {
    Q_OBJECT
public:
    SipHeadersManipulator();
    ~SipHeadersManipulator() override;

    // The rule's id (from 1, never reused), or 0 when the header name or value cannot go into a
    // SIP header (logged).
    qint64 addHeader(const QString& header, const QString& value, const QString& command);
    qint64 removeHeader(const QString& header, const QString& command);
    void removeManipulation(qint64 id);
    std::optional<SipHeaderManipulation> obtainManipulation(qint64 id) const;
    // Loads the "sipHeaders" setting in its order; an unknown rule type is a configuration error
    // (core::ProgrammingError) after the rules before it were added.
    void configure();

    // What the hook does to a request of that method.
    void applyTo(const QString& method, stack::HeaderList& headers) const;

    void doRegister(stack::Endpoint& endpoint) override;
    void doUnregister(stack::Endpoint& endpoint) override;
    bool isRegistered() const { return mRegistered; }

private:
    struct Rules;
    qint64 store(SipHeaderManipulation rule);

    std::atomic<bool> mRegistered{false};
    // Shared with the hook, which may still run on the stack's thread after we went.
    std::shared_ptr<Rules> mRules;
};

} // namespace sip
