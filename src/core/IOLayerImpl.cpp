/*
 * Routes messages both ways between a transport and the registered modules. Incoming text is split
 * by the parser and each item offered to the in-modules in priority order until one takes it;
 * outgoing messages pass through the chain named in their context and then reach the sender. One
 * mutex guards the configuration, and both paths copy what they need under it and call out only
 * after releasing it, so modules may call back into the layer.
 */
#include "core/IOLayerImpl.h"

#include "core/Log.h"
#include "core/ProgrammingError.h"
#include "core/Value.h"

#include <algorithm>

namespace core {

void IOLayerImpl::addInModule(const std::shared_ptr<IOInModule>& module)
{
    if (!module)
        return;
    QMutexLocker locker(&lock);
    // Compares pointers: the same module object added twice is kept once, so it is not offered an
    // item twice.
    if (inModules.contains(module))
        return;
    inModules.append(module);
    // Stable, so modules of equal priority keep the order they were added in: priorities 10, 5, 10
    // become 5, first 10, second 10.
    std::stable_sort(inModules.begin(), inModules.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
}

void IOLayerImpl::addOutChain(const QList<std::shared_ptr<IOOutModule>>& chain, const QString& chainId)
{
    QMutexLocker locker(&lock);
    // Replaces a chain stored earlier under the same id; a send already running keeps its own copy
    // of the old one.
    chains.insert(chainId, chain);
}

void IOLayerImpl::processInMessage(const QString& message, QVariantMap& context)
{
    std::shared_ptr<InputMessageParser> parser;
    QList<std::shared_ptr<IOInModule>> modules;
    {
        // Modules added while a message is processed take part from the next message on.
        QMutexLocker locker(&lock);
        parser = parser_;
        modules = inModules;
    }
    if (!parser)
        return;
    const std::optional<QStringList> items = parser->parseInMessage(message);
    if (!items)
        return;
    // Inserted into the caller's context, so the caller can read afterwards what the modules left
    // in the shared dictionary.
    if (!sharedDictOf(context.value(kSharedContextKey)))
        context.insert(kSharedContextKey, core::ref(std::make_shared<QVariantMap>()));

    for (const QString& item : *items) {
        QVariantMap itemContext = context; // shallow: "shrCtx" stays one dictionary
        // Stops at the first module that returns true. Modules asked for the same item share
        // itemContext, so what a declining one wrote there is seen by the next.
        const bool taken = std::any_of(modules.cbegin(), modules.cend(),
                                       [&](const auto& module) { return module->processIn(item, itemContext, *this); });
        if (!taken)
            LOGI("Unsupported message control word:'%@', ignored", item);
    }
}

void IOLayerImpl::sendMessage(const QVariant& message, QVariantMap& context)
{
    QVariant current = message;
    const QString chainId = context.value(kChainIdKey).toString();
    std::shared_ptr<IOSender> finalSender;
    QList<std::shared_ptr<IOOutModule>> chain;
    bool chainFound = true;
    {
        QMutexLocker locker(&lock);
        finalSender = sender_;
        // Without a chain id the chain stays empty and the message goes to the sender unchanged;
        // an id that is present must be registered, even if it is empty.
        if (context.contains(kChainIdKey)) {
            auto it = chains.constFind(chainId);
            chainFound = it != chains.cend();
            if (chainFound)
                chain = *it;
        }
    }
    if (!chainFound)
        ProgrammingError::raise(QStringLiteral("Unknown chain: %@"), chainId);
    // Each module gets the previous one's result, and its changes to the context reach the later
    // modules, the sender and the caller.
    for (const auto& module : chain)
        current = module->processOut(current, context);
    if (finalSender)
        finalSender->ioSend(current, context);
}

std::shared_ptr<InputMessageParser> IOLayerImpl::inputParser() const
{
    QMutexLocker locker(&lock);
    return parser_;
}

void IOLayerImpl::setInputParser(const std::shared_ptr<InputMessageParser>& parser)
{
    QMutexLocker locker(&lock);
    parser_ = parser;
}

std::shared_ptr<IOSender> IOLayerImpl::sender() const
{
    QMutexLocker locker(&lock);
    return sender_;
}

void IOLayerImpl::setSender(const std::shared_ptr<IOSender>& sender)
{
    QMutexLocker locker(&lock);
    sender_ = sender;
}

std::shared_ptr<IOInSink> IOLayerImpl::inSink() const
{
    QMutexLocker locker(&lock);
    return inSink_;
}

void IOLayerImpl::setInSink(const std::shared_ptr<IOInSink>& sink)
{
    QMutexLocker locker(&lock);
    inSink_ = sink;
}

} // namespace core
