#pragma once
// A listener list that does not own its members: identity comparison, dead members skipped.
// Guarded by its owner.
#include <algorithm>
#include <memory>
#include <vector>

namespace core {

template <class T> class WeakList {
public:
    // False when the member is already in the list.
    bool add(const std::shared_ptr<T>& member)
    {
        prune();
        if (contains(member))
            return false;
        members.push_back(member);
        return true;
    }

    void remove(const std::shared_ptr<T>& member)
    {
        std::erase_if(members, [&](const std::weak_ptr<T>& w) {
            auto alive = w.lock();
            return !alive || alive == member;
        });
    }

    bool contains(const std::shared_ptr<T>& member) const
    {
        return std::any_of(members.begin(), members.end(),
                           [&](const std::weak_ptr<T>& w) { return w.lock() == member; });
    }

    // The living members in the order they were added.
    std::vector<std::shared_ptr<T>> snapshot() const
    {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& w : members)
            if (auto alive = w.lock())
                out.push_back(std::move(alive));
        return out;
    }

    size_t size() const { return snapshot().size(); }

private:
    void prune()
    {
        std::erase_if(members, [](const std::weak_ptr<T>& w) { return w.expired(); });
    }

    std::vector<std::weak_ptr<T>> members;
};

} // namespace core
