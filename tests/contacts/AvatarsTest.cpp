// Avatars of address-book people: asked at once from the cache or with the placeholder, read
// once per uid in the background, announced on the main thread, and stored back; a picture that
// could not be stored is not announced as set.
#include "contacts/AddressBookAvatarSource.h"
#include "contacts/AvatarsManager.h"
#include "contacts/AvatarsModule.h"
#include "contacts/ContactV2Subaccount.h"

#include "contacts/Keys.h"
#include "core/Askable.h"
#include "core/Keys.h"
#include "core/ProgrammingError.h"
#include "platform/AddressBook.h"
#include "platform/UserDefaults.h"
#include "support/EventRecorder.h"
#include "support/LoopWaits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <semaphore>

using namespace contacts;

namespace {

constexpr int kWait = 5000;

// Counts the reads the source makes; held, a read waits until released, so that a test can look
// while it is under way.
class CountingBook : public platform::MemoryAddressBook {
public:
    // Counts before it waits, so a test sees the read as begun while it is still held.
    std::optional<platform::AddressBookPerson> person(int recordId) const override
    {
        ++reads;
        if (holding)
            gate.acquire();
        return MemoryAddressBook::person(recordId);
    }
    void hold() { holding = true; }
    // exchange() opens the gate once per hold(): the guard at a test's end may release again
    // without leaving a permit behind, which would let a later held read through. One release
    // frees one waiting read.
    void release()
    {
        if (holding.exchange(false))
            gate.release();
    }
    mutable std::atomic<int> reads = 0;
    std::atomic<bool> holding = false;
    mutable std::binary_semaphore gate{0};
};

struct Changed {
    QImage image;
    QUrl uid;
    bool mainThread = false;
};

class Observer : public AvatarObserver, public testing_support::EventLog<Changed> {
public:
    void avatarChanged(const QImage& image, const QUrl& uid) override
    {
        push({image, uid, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
};

QImage solid(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Waits by running the main thread's events, since the announcements are queued to it and a
// blocking wait would keep them from arriving. done() is called over and over and once more at the
// end, so it has to bear repetition, as the request for a picture in the failed-write test does.
bool waitMain(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kWait);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class AvatarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::AddressBookPerson ann;
        // With -1 the book gives out the number itself, and the uid is then built from what it
        // assigned. first() is Ann because she is the sole entry at that point, last() is Bob
        // because he was saved after her.
        ann.recordId = -1;
        ann.firstName = "Ann";
        ann.image = png(solid(Qt::red));
        book->externalSave(ann);
        annUid = QUrl(QStringLiteral("ab://%1").arg(book->people().first().recordId));
        platform::AddressBookPerson bob;
        bob.recordId = -1;
        bob.firstName = "Bob";
        book->externalSave(bob);
        bobUid = QUrl(QStringLiteral("ab://%1").arg(book->people().last().recordId));
        manager->setDefaultAvatar(placeholder);
        manager->registerAvatarSource(std::make_shared<AddressBookAvatarSource>([this] { return book; }));
        manager->addObserver(observer);
    }

    std::shared_ptr<CountingBook> book = std::make_shared<CountingBook>();
    std::shared_ptr<AvatarsManager> manager = std::make_shared<AvatarsManager>();
    std::shared_ptr<Observer> observer = std::make_shared<Observer>();
    QImage placeholder = solid(Qt::gray);
    QUrl annUid, bobUid;
};

TEST_F(AvatarsTest, APictureIsReadOnceCachedAndAnnouncedOnTheMainThread)
{
    // (the source's queue waits for the held read when it goes)
    book->hold();
    // An ASSERT that fails returns from the test with the read still held; the guard frees it
    // then. After the regular release below it does nothing.
    const auto releaseAtEnd = qScopeGuard([this] { book->release(); });
    // With true a missing picture is answered by the placeholder, with false by a null image;
    // either kind of ask can set off the read.
    EXPECT_EQ(manager->avatarForId(annUid, true), placeholder);
    ASSERT_TRUE(waitMain([&] { return book->reads.load() == 1; }));
    // Asked again while the read is under way: nothing yet, and no second read.
    EXPECT_TRUE(manager->avatarForId(annUid, false).isNull());
    book->release();
    ASSERT_TRUE(waitMain([&] { return observer->size() == 1; }));
    const Changed told = observer->snapshot().front();
    EXPECT_EQ(told.uid, annUid);
    EXPECT_TRUE(told.mainThread);
    EXPECT_EQ(told.image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(book->reads.load(), 1) << "a uid with a request under way is not asked twice";
    EXPECT_EQ(manager->avatarForId(annUid, true).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(book->reads.load(), 1) << "answered from the cache";

    // Drops the cached red picture: the next ask is back to the placeholder and leads to a second
    // read and a second announcement, hence 2 and 2.
    manager->invalidateAvatarForUid(annUid);
    EXPECT_EQ(manager->avatarForId(annUid, true), placeholder);
    ASSERT_TRUE(waitMain([&] { return book->reads.load() == 2 && observer->size() == 2; }));
}

TEST_F(AvatarsTest, UidsWithoutPictureOrSourceGetThePlaceholder)
{
    struct Case {
        const char* name;
        QUrl uid;
        bool askedAgain;
    };
    const std::vector<Case> cases{{"a person without a picture", bobUid, false},
                                  {"a uid no source serves", QUrl("cdb://4"), false},
                                  {"no such person", QUrl("ab://999"), false}};
    for (const Case& c : cases) {
        // The two asks below may cost one read between them at most; a uid without a source costs
        // none and passes too.
        const int before = book->reads.load();
        EXPECT_EQ(manager->avatarForId(c.uid, true), placeholder) << c.name;
        EXPECT_TRUE(manager->avatarForId(c.uid, false).isNull()) << c.name;
        EXPECT_TRUE(testing_support::drainEvents());
        EXPECT_LE(book->reads.load(), before + 1) << c.name;
    }
    EXPECT_EQ(observer->size(), 0u) << "nothing arrived, nothing is announced";
}

TEST_F(AvatarsTest, StoredPicturesAreAnnouncedAndFailedOnesAreNot)
{
    manager->setAvatar(solid(Qt::blue), bobUid);
    ASSERT_TRUE(waitMain([&] { return observer->size() == 1; }));
    EXPECT_EQ(observer->snapshot().front().image.pixelColor(0, 0), QColor(Qt::blue));
    // The announcement comes after the write, so the book already holds blue. Naming the base
    // class's person() goes past the counter and the gate.
    EXPECT_EQ(QImage::fromData(book->MemoryAddressBook::person(*idOfUid(bobUid))->image).pixelColor(0, 0),
              QColor(Qt::blue));
    EXPECT_EQ(manager->avatarForId(bobUid, true).pixelColor(0, 0), QColor(Qt::blue));

    book->setFailWrites(true);
    manager->setAvatar(solid(Qt::green), bobUid);
    // The failed write is not announced; the next ask reads what the address book still holds.
    ASSERT_TRUE(waitMain([&] { return manager->avatarForId(bobUid, false).pixelColor(0, 0) == QColor(Qt::blue); }));
    ASSERT_TRUE(waitMain([&] { return observer->size() == 2; })) << "only the picture read back is announced";
    for (const Changed& c : observer->snapshot())
        EXPECT_NE(c.image.pixelColor(0, 0), QColor(Qt::green));

    book->setFailWrites(false);
    // A null image removes the picture. It counts as a successful set, so it is announced, as the
    // third entry and with the null image, and Ann's red picture is gone from the book.
    manager->setAvatar(QImage(), annUid);
    ASSERT_TRUE(waitMain([&] { return observer->size() == 3; }));
    EXPECT_TRUE(observer->snapshot().back().image.isNull());
    EXPECT_TRUE(book->MemoryAddressBook::person(*idOfUid(annUid))->image.isEmpty());
}

// Completes a set before it returns, on the calling thread.
class AtOnceSource : public AvatarSource {
public:
    explicit AtOnceSource(bool stores)
        : stores(stores)
    {
    }
    QString sourceName() const override { return QStringLiteral("AtOnceSource"); }
    // Declines every read and just counts, so asks tells whether the manager looked beyond its
    // cache.
    bool avatarForId(const QUrl&, AvatarSourceObserver*) override
    {
        ++asks;
        return false;
    }
    // Reports the outcome before returning, so the manager hears of the completion while its own
    // setAvatar() is still running.
    bool setAvatar(const QImage& image, const QUrl& uid, AvatarSourceObserver* observer) override
    {
        observer->completedAvatar(image, uid, stores, this);
        return true;
    }
    void invalidateAvatarForUid(const QUrl&) override {}

    bool stores;
    int asks = 0;
};

TEST(AvatarsAtOnceTest, ASourceThatCompletesASetAtOnceIsHeard)
{
    struct Case {
        const char* name;
        bool stores;
    };
    for (const Case c : {Case{"stored", true}, Case{"not stored", false}}) {
        AvatarsManager manager;
        const auto source = std::make_shared<AtOnceSource>(c.stores);
        const auto observer = std::make_shared<Observer>();
        manager.registerAvatarSource(source);
        manager.addObserver(observer);
        const QUrl uid(QStringLiteral("ab://7"));

        manager.setAvatar(solid(Qt::blue), uid);
        // Asked before the queued announcements are delivered, so the outcome must already show in
        // the cache.
        const QImage now = manager.avatarForId(uid, false);
        // Announcements are queued to this thread: one pass delivers them.
        EXPECT_TRUE(testing_support::drainEvents());
        if (c.stores) {
            EXPECT_EQ(now.pixelColor(0, 0), QColor(Qt::blue)) << c.name;
            EXPECT_EQ(source->asks, 0) << c.name << ": the stored picture stays cached";
            ASSERT_EQ(observer->size(), 1u) << c.name;
            EXPECT_EQ(observer->snapshot().front().image.pixelColor(0, 0), QColor(Qt::blue)) << c.name;
        } else {
            EXPECT_TRUE(now.isNull()) << c.name;
            // The failed picture is out of the cache, so the ask goes to the source, once. With
            // the set still marked as under way, the manager would hold the ask back and asks
            // would stay 0.
            EXPECT_EQ(source->asks, 1) << c.name << ": no request is left pending";
            EXPECT_EQ(observer->size(), 0u) << c.name;
        }
    }
}

TEST(AvatarsModuleTest, SetupPublishesTheManagerAndFinalizeBuildsTheNamedSources)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject("avatarMgr", QVariantMap{{"sources", "AddressBookAvatarSource"}});
    {
        AvatarsModule module;
        module.bootSetup({});
        EXPECT_EQ(core::Askable::askFor(contacts::kAvatarMgrInstance), module.manager());
        // bootSetup() publishes the manager but no avatar: this key answers with an invalid value
        // until setDefaultAvatar() has run, and then with that image.
        EXPECT_FALSE(core::Askable::askForObject(core::kAvatarMgrAvatar).isValid());
        module.bootFinalize({});
        ASSERT_EQ(module.manager()->avatarSources().size(), 1);
        EXPECT_EQ(module.manager()->avatarSources().front()->sourceName(), AddressBookAvatarSource::className);
        module.manager()->setDefaultAvatar(solid(Qt::gray));
        EXPECT_EQ(core::Askable::askForObject(core::kAvatarMgrAvatar).value<QImage>(), solid(Qt::gray));
    }
    // The module's end withdraws the key; the inner block makes that happen before this check.
    EXPECT_FALSE(core::Askable::keyRegistered(contacts::kAvatarMgrInstance));
    EXPECT_THROW(AvatarsModule::makeSource("NoSuchSource"), core::ProgrammingError);
    defaults.removeObject("avatarMgr");
}

} // namespace
