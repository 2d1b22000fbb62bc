#pragma once
// The dial pad's listeners as the managers see them. The managers hold listeners weakly and
// answer each once, so every pad request gets an adapter kept here until it is answered or its
// pad listener is gone.
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>

namespace operator_services {

template <class Target> class PadAdapter {
public:
    PadAdapter(const std::shared_ptr<Target>& target, const QString& key)
        : target(target)
        , key(key)
    {
    }
    // The pad listener to answer, once; null when it is gone.
    std::shared_ptr<Target> take()
    {
        answered = true;
        return target.lock();
    }
    bool serves(const std::shared_ptr<Target>& listener, const QString& forKey) const
    {
        return !answered && target.lock() == listener && key == forKey;
    }
    bool done() const { return answered || target.expired(); }
    const QString& padKey() const { return key; }

private:
    std::weak_ptr<Target> target;
    QString key;
    std::atomic_bool answered = false;
};

template <class Adapter> class PadListeners {
public:
    // The waiting adapter of the listener and key, so that asking again while waiting adds no
    // second listener; a new one otherwise.
    template <class Target>
    std::shared_ptr<Adapter> adapterFor(const std::shared_ptr<Target>& listener, const QString& key)
    {
        QMutexLocker guard(&lock);
        adapters.removeIf([](const auto& adapter) { return adapter->done(); });
        for (const auto& adapter : adapters)
            if (adapter->serves(listener, key))
                return adapter;
        auto adapter = std::make_shared<Adapter>(listener, key);
        adapters.append(adapter);
        return adapter;
    }

private:
    QMutex lock;
    QList<std::shared_ptr<Adapter>> adapters;
};

} // namespace operator_services
