#pragma once
// The message layer's parts: a transport hands whole message texts in, the input parser splits
// them into items, in-modules take items, out chains rewrite outgoing messages, the sender sends.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace core {

class IOLayer;

class InputMessageParser {
public:
    virtual ~InputMessageParser() = default;
    // The message's items in order; nothing when the text cannot be split.
    virtual std::optional<QStringList> parseInMessage(const QString& message) = 0;
};

class IOInModule {
public:
    virtual ~IOInModule() = default;
    // True when the module took the item. `context` is the item's own copy of the message context.
    virtual bool processIn(const QString& item, QVariantMap& context, IOLayer& layer) = 0;
    virtual qint64 priority() const = 0;
};

class IOOutModule {
public:
    virtual ~IOOutModule() = default;
    // The message that goes on, changed or not; `context` is the sender's own dictionary.
    virtual QVariant processOut(const QVariant& message, QVariantMap& context) = 0;
};

class IOSender {
public:
    virtual ~IOSender() = default;
    virtual void ioSend(const QVariant& message, const QVariantMap& context) = 0;
};

// What the in-modules tell the transport through a received message's shared context: the id
// its sender gave it in-band, and that the sink could not keep it (the sender must try again).
inline const QString kInBandIdKey = QStringLiteral("inBandId");
inline const QString kNotStoredKey = QStringLiteral("notStored");

class IOInSink {
public:
    virtual ~IOInSink() = default;
    virtual void ioAddMessage(const QVariant& message) = 0;
    // As ioAddMessage; false when the message could not be stored. A message stored before (the
    // same arrival) counts as stored.
    virtual bool ioStoreMessage(const QVariant& message)
    {
        ioAddMessage(message);
        return true;
    }
    // Runs the work, in which messages reach the sink, as one commit, and tells the listeners
    // of what it stored after it; false when the commit failed.
    virtual bool inOneCommit(const std::function<void()>& work)
    {
        work();
        return true;
    }
};

class IOLayer {
public:
    virtual ~IOLayer() = default;
    virtual void addInModule(const std::shared_ptr<IOInModule>& module) = 0;
    virtual void addOutChain(const QList<std::shared_ptr<IOOutModule>>& chain, const QString& chainId) = 0;
    virtual void processInMessage(const QString& message, QVariantMap& context) = 0;
    virtual void sendMessage(const QVariant& message, QVariantMap& context) = 0;

    virtual std::shared_ptr<InputMessageParser> inputParser() const = 0;
    virtual void setInputParser(const std::shared_ptr<InputMessageParser>& parser) = 0;
    virtual std::shared_ptr<IOSender> sender() const = 0;
    virtual void setSender(const std::shared_ptr<IOSender>& sender) = 0;
    virtual std::shared_ptr<IOInSink> inSink() const = 0;
    virtual void setInSink(const std::shared_ptr<IOInSink>& sink) = 0;
};

} // namespace core
