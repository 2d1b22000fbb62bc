/*
 * Exercises typed keys over a registry of values: a key joins a text with a type, so a look-up by
 * key returns that type, or null when the value does not fit. The keys are constants at namespace
 * scope and thus declared before any test runs, which is what lets the check name those without a
 * provider. The registry is shared by the whole process, so each test has to clear what it
 * registered.
 */
#include "core/ServiceKey.h"
#include "core/Askable.h"
#include "core/KeyCheck.h"
#include "core/Transform.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using core::Askable;

namespace {

// Not a QObject, so a service kept as an object has to be cast across to this second base to be
// read through it.
class Reader {
public:
    virtual ~Reader() = default;
    virtual QString read() const = 0;
};

class Service : public QObject, public Reader {
public:
    QString read() const override { return QStringLiteral("read"); }
};

// Shares only the QObject base with Service: it can be registered as an object but fails the cast
// to either key's type.
class Other : public QObject {};

inline const core::ServiceKey<Service> kService{"keytest.service"};
inline const core::ServiceKey<Reader> kReader{"keytest.service"}; // another view of the same name
inline const core::ValueKey<bool> kFlag{"keytest.flag"};
inline const core::ValueKey<qint64> kCount{"keytest.count"};
inline const core::Purpose kUpper{"keytest.upper"};
// Unregistered only in the first case of the check below; the other two give it a provider so that
// it adds no line there.
inline const core::ServiceKey<Service> kNeverRegistered{"keytest.never"};

class ServiceKeyTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of the check, so it must work when there is nothing
    // left to clear.
    void TearDown() override
    {
        Askable::destroy();
        core::Transform::unregisterTransformerForPurpouse(kUpper);
    }
};

// The lines the check gives about this test's own keys.
QStringList ownLines()
{
    QStringList lines;
    // Other keys linked into the test program may lack providers too; the prefix keeps them out of
    // the comparison.
    for (const QString& line : core::keysWithoutProvider())
        if (line.contains(QLatin1String("\"keytest.")))
            lines << line;
    return lines;
}

} // namespace

TEST_F(ServiceKeyTest, AKeyAnswersItsTypeUnderItsText)
{
    const auto service = std::make_shared<Service>();
    Askable::registerConstValue(service, kService);
    EXPECT_EQ(Askable::askFor(kService), service);
    EXPECT_EQ(Askable::askFor(kReader)->read(), "read");
    // A type given at the call replaces the key's own.
    EXPECT_EQ(Askable::askFor<QObject>(kService), service);
    // The text is the name: logs, dumps and string look-ups read the same.
    EXPECT_TRUE(Askable::keyRegistered(QStringLiteral("keytest.service")));
    EXPECT_EQ(kService.text(), "keytest.service");

    Askable::registerConstValue(true, kFlag);
    Askable::registerConstValue(qint64(3), kCount);
    // The fallback differs from the registered value, so it cannot pass for the answer; the same
    // goes for 3 and 0 below.
    EXPECT_TRUE(Askable::askForBool(kFlag, false));
    EXPECT_EQ(Askable::askForInt(kCount, 0), 3);
    Askable::unregisterKey(kService);
    EXPECT_EQ(Askable::askFor(kService), nullptr);
}

TEST_F(ServiceKeyTest, AValueOfAnotherTypeUnderAServiceKeyIsLogged)
{
    testing_support::LogCapture log;
    Askable::registerConstValue(core::ref(std::make_shared<Other>()), kService);
    EXPECT_TRUE(
        log.contains("Askable key keytest.service registered with a value that is not of its type", core::LogError));
    // The value is registered all the same, but the look-up gives null, not a pointer of the wrong
    // type.
    EXPECT_EQ(Askable::askFor(kService), nullptr);
}

TEST_F(ServiceKeyTest, EveryKeyIsDeclaredOnceWithItsKindAndType)
{
    int service = 0, reader = 0, purpose = 0;
    for (const core::KeyDeclaration& d : core::KeyBase::declarations()) {
        // Only the end is compared, as the type's full name begins with its namespace. Two keys
        // share this text, so declarations are told apart by type as well.
        if (d.text == "keytest.service" && d.type.endsWith("Service"))
            ++service;
        if (d.text == "keytest.service" && d.type.endsWith("Reader"))
            ++reader;
        if (d.text == "keytest.upper" && d.kind == "purpose")
            ++purpose;
    }
    EXPECT_EQ(service, 1);
    EXPECT_EQ(reader, 1);
    EXPECT_EQ(purpose, 1);
}

TEST_F(ServiceKeyTest, TheCheckListsWhatHasNoProviderOrTheWrongType)
{
    const struct {
        const char* name;
        std::function<void()> provide;
        QStringList lines;
    } cases[] = {
        {"nothing",
         [] {},
         {"purpose \"keytest.upper\": no transformer", "service \"keytest.never\" (%S): not registered",
          "service \"keytest.service\" (%R): not registered", "service \"keytest.service\" (%S): not registered",
          "value \"keytest.count\" (long long): not registered", "value \"keytest.flag\" (bool): not registered"}},
        {"everything",
         [] {
             Askable::registerConstValue(std::make_shared<Service>(), kService);
             Askable::registerConstValue(std::make_shared<Service>(), kNeverRegistered);
             Askable::registerConstValue(false, kFlag); // a false value is still a provider
             Askable::registerConstValue(qint64(0), kCount);
             core::Transform::registerTransformBlock([](const QVariant& v, const QVariant&) { return v; }, kUpper);
         },
         {}},
        {"another type",
         [] {
             // A plain string brings no expected type along, so the mismatch first shows in the
             // check, once for each of the two keys with this text.
             Askable::registerConstValue(core::ref(std::make_shared<Other>()), QStringLiteral("keytest.service"));
             Askable::registerConstValue(std::make_shared<Service>(), kNeverRegistered);
             Askable::registerConstValue(false, kFlag);
             Askable::registerConstValue(qint64(0), kCount);
             core::Transform::registerTransformBlock([](const QVariant& v, const QVariant&) { return v; }, kUpper);
         },
         {"service \"keytest.service\" (%R): registered with another type",
          "service \"keytest.service\" (%S): registered with another type"}},
    };
    // How a type in an unnamed namespace is spelled depends on the compiler, so the expected lines
    // carry %S and %R until now.
    const QString service = core::typeNameOf(typeid(Service));
    const QString reader = core::typeNameOf(typeid(Reader));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.provide();
        QStringList expected;
        for (QString line : c.lines)
            expected << line.replace("%S", service).replace("%R", reader);
        // Sorted after the names are filled in, since they can change the order; the check's own
        // lines must already come sorted.
        expected.sort();
        EXPECT_EQ(ownLines(), expected);
        // Empties the registry for the next case, which would otherwise find this one's providers.
        TearDown();
    }
}
