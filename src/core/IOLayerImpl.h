/*
 * Declares the mutex-guarded implementation of the message layer, with the context keys that steer
 * it. The chain id key selects the rewriting of an outgoing message, and the shared context key
 * holds the one dictionary common to all items of an incoming message.
 */
#pragma once
#include "core/IOLayer.h"

#include <QHash>
#include <QList>
#include <QMutex>

namespace core {

// Context keys the layer itself reads and writes.
inline const QString kChainIdKey = QStringLiteral("chID");
inline const QString kSharedContextKey = QStringLiteral("shrCtx");

class IOLayerImpl : public IOLayer {
public:
    void addInModule(const std::shared_ptr<IOInModule>& module) override;
    void addOutChain(const QList<std::shared_ptr<IOOutModule>>& chain, const QString& chainId) override;
    void processInMessage(const QString& message, QVariantMap& context) override;
    void sendMessage(const QVariant& message, QVariantMap& context) override;

    std::shared_ptr<InputMessageParser> inputParser() const override;
    void setInputParser(const std::shared_ptr<InputMessageParser>& parser) override;
    std::shared_ptr<IOSender> sender() const override;
    void setSender(const std::shared_ptr<IOSender>& sender) override;
    std::shared_ptr<IOInSink> inSink() const override;
    void setInSink(const std::shared_ptr<IOInSink>& sink) override;

private:
    // Guards all fields below. Not recursive, so it must be released before a parser, module or
    // sender is called. Mutable for the const getters.
    mutable QMutex lock;
    std::shared_ptr<InputMessageParser> parser_;
    std::shared_ptr<IOSender> sender_;
    QHash<QString, QList<std::shared_ptr<IOOutModule>>> chains;
    QList<std::shared_ptr<IOInModule>> inModules; // ascending priority
    std::shared_ptr<IOInSink> inSink_;
};

} // namespace core
