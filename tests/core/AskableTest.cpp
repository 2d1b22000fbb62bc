/*
 * Checks a registry that maps string keys to constants or to invokable methods of a live QObject.
 * The tests register entries, ask for them by key and compare the answers, the number of calls
 * made to the source, or the captured log lines. The registry is reached through static functions
 * and shared by the tests, so the fixture clears it after each one, while the live source is still
 * alive.
 */
#include "core/Askable.h"
#include "core/ProgrammingError.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QThread>
#include <gtest/gtest.h>

using core::Askable;

namespace {

// The meta-object code for this class is generated from this source file, so the .moc include at
// its end has to stay.
class Source : public QObject {
    Q_OBJECT
public:
    // Sources are registered by method name as a string, which works only for methods known to the
    // meta-object system.
    Q_INVOKABLE bool flag()
    {
        ++calls;
        // Lets a test prove that the call ran on the thread that asked.
        lastThread = QThread::currentThread();
        return flagValue;
    }
    Q_INVOKABLE qint64 number()
    {
        ++calls;
        return numberValue;
    }
    Q_INVOKABLE float ratio() { return 0.5f; }
    Q_INVOKABLE QVariant empty()
    {
        ++calls;
        // An invalid QVariant: the key is found, but its answer is empty.
        return {};
    }
    // Asks the registry from inside a live source: must not deadlock.
    Q_INVOKABLE QVariant nested() { return Askable::askForObject("test.const"); }

    int calls = 0;
    bool flagValue = false;
    qint64 numberValue = 7;
    QThread* lastThread = nullptr;
};

class AskableTest : public ::testing::Test {
protected:
    // Runs before the fixture destroys source, so no entry is left pointing to it, and the next
    // test starts without keys.
    void TearDown() override { Askable::destroy(); }
    Source source;
};

} // namespace

TEST_F(AskableTest, LiveSourceRunsAtEveryAskOnTheAskingThread)
{
    Askable::registerAsDirectSource(&source, "flag", "test.flag");
    Askable::registerAsDirectSource(&source, "number", "test.number");
    EXPECT_FALSE(Askable::askForBool("test.flag", true)); // found false beats the default
    source.flagValue = true;
    EXPECT_TRUE(Askable::askForBool("test.flag", false));
    // Two asks, two calls: the answer of a live source is fetched anew and not remembered.
    EXPECT_EQ(source.calls, 2);

    QThread* asker = QThread::create([] { Askable::askForBool("test.flag", false); });
    asker->start();
    asker->wait();
    // Compared before the thread object is deleted. The wait above also guarantees that the write
    // to lastThread is finished.
    EXPECT_EQ(source.lastThread, asker);
    delete asker;

    // 2^40 does not fit into 32 bits, so a narrowing anywhere between the source and the answer
    // would show.
    source.numberValue = 1LL << 40;
    EXPECT_EQ(Askable::askForInt("test.number", 0), 1LL << 40);
    EXPECT_EQ(Askable::askForInt("test.missing", -3), -3);
    Askable::registerAsDirectSource(&source, "ratio", "test.ratio");
    EXPECT_FLOAT_EQ(Askable::askForFloat("test.ratio", 2.f), 0.5f);
}

TEST_F(AskableTest, LiveSourceIsCalledOutsideTheLock)
{
    Askable::registerConstValue(QVariant("inner"), "test.const");
    Askable::registerAsDirectSource(&source, "nested", "test.nested");
    // The outer ask calls nested(), which asks for test.const in turn. A plain mutex held during
    // the outer call would block here forever.
    EXPECT_EQ(Askable::askForObject("test.nested").toString(), "inner");
}

TEST_F(AskableTest, FoundButEmptyAnswersWinOverDefaults)
{
    Askable::registerAsDirectSource(&source, "empty", "test.empty");
    EXPECT_FALSE(Askable::askForObject("test.empty", "default").isValid());
    // Required means that the key is registered; an empty answer does not raise.
    EXPECT_NO_THROW(Askable::requireObject("test.empty"));
    EXPECT_EQ(Askable::askForObject("test.none", "default").toString(), "default");
    // One call for the ask and one for the require; "test.none" has no source to call.
    EXPECT_EQ(source.calls, 2);
}

TEST_F(AskableTest, ProgrammingErrors)
{
    Askable::registerAsDirectSource(&source, "flag", "test.key");
    try {
        // The key is held by a live source, and a constant may not replace it: a taken key raises
        // whatever the kind of the entry.
        Askable::registerConstValue(QVariant(1), "test.key");
        FAIL() << "no error";
    } catch (const core::ProgrammingError& e) {
        EXPECT_EQ(e.message(), "Key test.key already binded");
    }
    source.flagValue = true;
    EXPECT_TRUE(Askable::askForBool("test.key", false)); // the live source stayed
    try {
        Askable::requireObject("test.absent");
        FAIL() << "no error";
    } catch (const core::ProgrammingError& e) {
        EXPECT_EQ(e.message(), "Required object not found for askable key: test.absent");
    }
}

TEST_F(AskableTest, SkippedRegistrationsAndUnregisterAreLogged)
{
    testing_support::LogCapture log;
    // An empty value is skipped with an error in the log instead of an exception, and the key
    // stays free.
    Askable::registerConstValue(QVariant(), "test.nil");
    EXPECT_FALSE(Askable::keyRegistered("test.nil"));
    EXPECT_TRUE(log.contains("Error while setting route: test.nil, nil const value, skipped!", core::LogError));
    // A null object reference is refused just like an empty variant.
    Askable::registerConstValue(core::ObjectRef(), "test.nilobject");
    EXPECT_FALSE(Askable::keyRegistered("test.nilobject"));

    // Source has no method of this name, so there is nothing to call and the entry is skipped.
    Askable::registerAsDirectSource(&source, "noSuchOperation", "test.invocation");
    EXPECT_FALSE(Askable::keyRegistered("test.invocation"));
    EXPECT_TRUE(log.contains("Error while setting route: test.invocation, nil invocation, skipped!", core::LogError));

    // Removing an unknown key does not raise. It is still logged, and the key can be registered
    // afterwards.
    Askable::unregisterKey("test.never");
    EXPECT_TRUE(log.contains("Askable unregister:test.never", core::LogVerbose));
    Askable::registerConstValue(QVariant("v"), "test.never");
    EXPECT_TRUE(Askable::keyRegistered("test.never"));
    EXPECT_TRUE(log.contains("Askable register:test.never with value:v", core::LogVerbose));
}

TEST_F(AskableTest, SecretValuesNeverReachTheLog)
{
    testing_support::LogCapture log;
    // In each key the part after the last dot names something secret, in varying spellings, and
    // the log must show *** for its value.
    for (const char* key : {"sip.password", "web.authToken", "acc.pwd", "x.clientSecret", "y.credentials"}) {
        Askable::registerConstValue(QVariant("hunter2"), key);
        EXPECT_TRUE(log.contains(core::format("Askable register:%@ with value:***", key))) << key;
    }
    Askable::registerConstValue(QVariant("visible"), "passage.name"); // only the last part counts
    Askable::list();
    // Goes through every captured line, including those from list(), so a value printed at
    // registration or in the dump would fail the test.
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();
    EXPECT_TRUE(log.contains("Askable register:passage.name with value:visible"));
}

TEST_F(AskableTest, DumpListsEveryKindOfEntry)
{
    {
        // The inner scope ends this capture before anything is registered. An empty registry
        // prints only the opening and closing lines.
        testing_support::LogCapture log;
        Askable::list();
        EXPECT_EQ(log.messages(core::LogInfo), (QStringList{"Askable dump list:", "Askable dump list end"}));
    }
    Askable::registerAsDirectSource(&source, "flag", "a.live");
    Askable::registerConstValue(QVariant("text"), "a.string");
    Askable::registerConstValue(std::make_shared<QObject>(), "a.object");
    testing_support::LogCapture log;
    Askable::list();
    const QStringList lines = log.messages(core::LogInfo);
    // Either spelling of the class name is accepted, with or without the anonymous namespace.
    EXPECT_TRUE(lines.contains("  \"a.live\" -> [(anonymous namespace)::Source flag]")
                || lines.contains("  \"a.live\" -> [Source flag]"))
        << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("  \"a.string\" = [QString]text"));
    EXPECT_TRUE(lines.contains("  \"a.object\" = QObject"));
}

TEST_F(AskableTest, TypedObjectAsk)
{
    auto object = std::make_shared<Source>();
    Askable::registerConstValue(object, "test.object");
    EXPECT_EQ(Askable::askFor<Source>("test.object"), object);
    // The entry can also be asked for by a base class and gives back the same object.
    EXPECT_EQ(Askable::require<QObject>("test.object"), object);
    EXPECT_EQ(Askable::askFor<Source>("test.missing"), nullptr);
}

#include "AskableTest.moc"
