#pragma once
// Gives the allocator's free pages back to the system once the program has freed a good deal.
// glibc keeps the pages of freed blocks inside its heaps (the main one and one per thread that
// allocates) until it is asked: without this, what the boot, the account screens or a call needed
// for a moment stays resident for the whole run. Checked on the thread it lives on.
#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>

class QTimer;

namespace core {

class HeapRelease : public QObject {
    Q_OBJECT
public:
    struct Usage {
        std::size_t inUse = 0; // in blocks handed out, in all of the allocator's heaps
        std::size_t free = 0; // in free blocks there, resident or not
    };
    struct Allocator {
        std::function<Usage()> usage;
        std::function<void()> release; // the free blocks' pages back to the system
    };
    // glibc's (nothing in use under a sanitizer's allocator, which keeps its own heap).
    static Allocator system();

    explicit HeapRelease(Allocator allocator = system(), std::size_t threshold = kDefaultThreshold,
                         QObject* parent = nullptr);

    // A release once the heap, after `threshold` bytes of change in use or free since the last
    // one, changed by less than a sixteenth of that since the previous check: at the first quiet
    // moment after the boot, a screen or a call, not while they still work.
    bool check();
    // Checks every `fast` while the heap moves, every `slow` once it is at rest.
    void start(std::chrono::milliseconds fast, std::chrono::milliseconds slow);
    int releases() const { return m_releases; }

    static constexpr std::size_t kDefaultThreshold = std::size_t(1) << 20;

private:
    Allocator m_allocator;
    std::size_t m_threshold;
    Usage m_last;
    std::size_t m_changed = 0;
    int m_releases = 0;
    std::chrono::milliseconds m_fast{0};
    std::chrono::milliseconds m_slow{0};
    QTimer* m_timer = nullptr;

    void pace(std::chrono::milliseconds interval);
};

} // namespace core
