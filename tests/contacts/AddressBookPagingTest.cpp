/*
 * Loads in-memory address books of chosen sizes through CV2AddressBookManager and checks in which
 * pages, and on which thread, the contacts reach the storage's observer. Pages records the reports
 * under a mutex, because a paged load reports from another thread, and lets the test sleep until
 * enough have come. The page interval and the observer are set before loadAll(), and posted events
 * are delivered after it so that a paged load can begin. The second test destroys a storage during
 * a long gap between pages.
 */
#include "contacts/CV2AddressBookManager.h"
#include "platform/AddressBook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <gtest/gtest.h>

using namespace contacts;

namespace {

// The reports of one storage, each with the thread it came on.
struct Pages : CV2SourceDelegate {
    QMutex lock;
    QWaitCondition arrived;
    QList<QList<int>> pages;
    QList<QThread*> threads;

    void onAddContacts(const QList<ContactRef>& list, ContactV2Storage*) override
    {
        QList<int> ids;
        for (const ContactRef& contact : list)
            ids.append(CV2AddressBookManager::recordId(contact->uid()));
        QMutexLocker guard(&lock);
        pages.append(ids);
        threads.append(QThread::currentThread());
        arrived.wakeAll();
    }
    void onRemoveContacts(const std::optional<QList<ContactRef>>&, ContactV2Storage*) override {}

    // One deadline covers the whole wait, however many pages arrive in between. The count is
    // checked again after each wake-up, since a single page or a spurious wake-up may not be
    // enough.
    bool waitForPages(int count, int timeoutMs)
    {
        QMutexLocker guard(&lock);
        QDeadlineTimer deadline(timeoutMs);
        while (pages.size() < count)
            if (!arrived.wait(&lock, deadline))
                return false;
        return true;
    }
};

// The expected pages rely on the book numbering its people from 1 in the order saved, although the
// names start at P0.
std::shared_ptr<platform::MemoryAddressBook> bookOf(int people)
{
    auto book = std::make_shared<platform::MemoryAddressBook>();
    for (int i = 0; i < people; ++i) {
        platform::AddressBookPerson person;
        person.firstName = QStringLiteral("P%1").arg(i);
        person.phones = {{0, {}, QStringLiteral("+100%1").arg(i), {}}};
        book->save(person, nullptr);
    }
    return book;
}

QList<int> ids(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}

} // namespace

TEST(AddressBookPaging, SmallBooksLoadAtOnceLargeOnesInPagesOffTheCallersThread)
{
    // 400 people still come as one page on the caller's thread; 401 are split into 200, 200 and 1.
    // An empty book reports one empty page, not none.
    const struct {
        int people;
        QList<QList<int>> pages;
        bool onCaller;
    } cases[] = {
        {0, {{}}, true},
        {400, {ids(1, 400)}, true},
        {401, {ids(1, 200), ids(201, 400), ids(401, 401)}, false},
        {1000, {ids(1, 200), ids(201, 400), ids(401, 600), ids(601, 800), ids(801, 1000)}, false},
    };
    for (const auto& c : cases) {
        // Declared before the storage, so that the observer outlives it.
        Pages heard;
        CV2AddressBookManager storage(bookOf(c.people));
        storage.setPageInterval(std::chrono::milliseconds(1));
        storage.setObserver(&heard);
        storage.loadAll();
        // A paged load starts from the event loop, as it does once the boot is over.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(heard.waitForPages(int(c.pages.size()), 10000)) << c.people;
        storage.waitForRechecks();
        QMutexLocker guard(&heard.lock);
        EXPECT_EQ(heard.pages, c.pages) << c.people << " people: every page reported on its own, in order";
        for (QThread* thread : heard.threads)
            EXPECT_EQ(thread == QThread::currentThread(), c.onCaller) << c.people;
    }
}

TEST(AddressBookPaging, GoingAwayStopsAPagedLoadAtOnce)
{
    Pages heard;
    QElapsedTimer stopped;
    {
        CV2AddressBookManager storage(bookOf(1000));
        // A gap no test waits out, before the first page too: the storage must not wait for it
        // when it goes.
        storage.setPageInterval(std::chrono::minutes(10));
        storage.setObserver(&heard);
        storage.loadAll();
        QCoreApplication::sendPostedEvents();
        stopped.start();
    }
    EXPECT_LT(stopped.elapsed(), 2000) << "the load waited for its next page";
    QMutexLocker guard(&heard.lock);
    EXPECT_TRUE(heard.pages.isEmpty());
}
