/*
 * Checks how the properties of the Base and Derived models are listed, described by type texts,
 * and turned into maps and back. Field lists and detailed info skip the ignored property, while
 * the raw info still shows it. Derived is registered before objects are rebuilt, since
 * deserializing finds the class through the name stored in the map.
 */
#include "StorageTestModels.h"

#include "core/ProgrammingError.h"
#include "core/ReflectionHelper.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using core::ProgrammingError;
using core::ReflectionHelper;
using namespace storage_test;

namespace {

TEST(ReflectionHelperTest, OwnPropertiesInDeclarationOrderLessTheIgnoreList)
{
    QString name;
    ReflectionHelper::registerClass<Derived>();
    EXPECT_EQ(ReflectionHelper::fieldsList(&Derived::staticMetaObject, &name),
              (QStringList{"title", "on", "anything", "pid", "pidx", "fixed", "u", "f", "at", "wide"}));
    EXPECT_EQ(name, "storage_test::Derived");
    // An inherited property is listed under the class that declares it, not under Derived.
    EXPECT_EQ(ReflectionHelper::fieldsList<Base>(), QStringList{"inherited"});
    EXPECT_FALSE(ReflectionHelper::fieldsDetailedInfo<Derived>().contains("hidden"));
    EXPECT_EQ(ReflectionHelper::fieldsRawInfo(&Derived::staticMetaObject).value("hidden"), "@");
    EXPECT_THROW(ReflectionHelper::fieldsList(nullptr), ProgrammingError);
}

TEST(ReflectionHelperTest, TypeTexts)
{
    const auto types = ReflectionHelper::fieldsDetailedInfo<Derived>();
    const auto raw = ReflectionHelper::fieldsRawInfo(&Derived::staticMetaObject);
    struct Case {
        const char* property;
        const char* type;
        const char* raw;
    };
    // The raw text is "@" for title, anything and at alike, so only the detailed text tells these
    // object types apart. The scalars read the same in both.
    const QList<Case> cases{
        {"title", "NSString", "@"}, {"on", "B", "B"},   {"anything", "id", "@"},
        {"pid", "i", "i"},          {"u", "I", "I"},    {"f", "f", "f"},
        {"at", "NSDate", "@"},      {"wide", "q", "q"},
    };
    for (const Case& c : cases) {
        // A property missing from the map yields an empty string, which matches no case.
        EXPECT_EQ(types.value(c.property), c.type) << c.property;
        EXPECT_EQ(raw.value(c.property), c.raw) << c.property;
    }
}

TEST(ReflectionHelperTest, AttributeTestMatchesTheExactName)
{
    const QMetaObject* cls = &Derived::staticMetaObject;
    struct Case {
        const char* name;
        const char* prefix;
        bool expected;
    };
    // The name pi begins both pid and pidx, so a lookup by partial name would wrongly succeed. The
    // attribute text, in contrast, is compared by its beginning. A property declared in Base does
    // not count for Derived.
    const QList<Case> cases{
        {"pid", "Ti,N,", true},
        {"pidx", "Ti,N,", true},
        {"pi", "Ti,N,", false},
        {"pid", "Tq,N,", false},
        {"wide", "Tq,N,", true},
        {"fixed", "Ti,N,", false}, // read-only
        {"title", "T@\"NSString\"", true},
        {"absent", "T", false},
        {"inherited", "Ti,N,", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReflectionHelper::checkProperty(c.name, cls, c.prefix), c.expected) << c.name << " " << c.prefix;
}

TEST(ReflectionHelperTest, ObjectToMapAndBack)
{
    ReflectionHelper::registerClass<Derived>(); // known by name, constructible
    Derived d;
    d.setOn(true);
    d.setPid(4);
    d.setHidden("secret");
    const QVariantMap raw = ReflectionHelper::serializeObjectRAW(&d);
    // The key stays although its value is invalid, so an unset property differs from an omitted
    // one.
    EXPECT_TRUE(raw.contains("title"));
    EXPECT_FALSE(raw.value("title").isValid()); // an unset string is no value
    EXPECT_FALSE(raw.contains("hidden"));
    EXPECT_EQ(raw.value("pid"), QVariant(4));

    const QVariantMap described = ReflectionHelper::serializeObject(&d);
    EXPECT_EQ(described.value("__className"), "storage_test::Derived");
    auto back = std::dynamic_pointer_cast<Derived>(ReflectionHelper::deserializeObject(described));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->on());
    EXPECT_EQ(back->pid(), 4);
    // The hidden value never entered the map, so the rebuilt object has none.
    EXPECT_TRUE(back->hidden().isEmpty());

    // An unknown class gives null, whereas a missing class name or an unknown property throws.
    EXPECT_EQ(ReflectionHelper::deserializeObject({{"__className", "NoSuchClass"}}), nullptr);
    EXPECT_THROW(ReflectionHelper::deserializeObject({{"pid", 1}}), ProgrammingError);
    EXPECT_THROW(ReflectionHelper::deserializeRAWObject({{"nope", 1}}, &Derived::staticMetaObject), ProgrammingError);
}

} // namespace
