#include "core/PropertyPhantom.h"
#include "core/ProgrammingError.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using core::PropertyPhantom;

namespace {

class Sample : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(QVariant amount MEMBER amount)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(core::ObjectRef child MEMBER child)
public:
    int count = 0;
    QVariant amount;
    QString title;
    core::ObjectRef child;
};

} // namespace

TEST(PropertyPhantom, AnswersTheGettersWithTheSnapshotValues)
{
    auto sample = std::make_shared<Sample>();
    sample->count = 7;
    sample->amount = 2.5;
    sample->title = "t";
    auto phantom = PropertyPhantom::phantomFrom(sample.get());
    sample->count = 8; // a snapshot: later changes do not show

    EXPECT_EQ(phantom->classMimic(), "Sample");
    EXPECT_EQ(phantom->get("count"), QVariant(7));
    EXPECT_EQ(phantom->get("count").typeId(), QMetaType::Int);
    EXPECT_EQ(phantom->get("amount"), QVariant(2.5));
    EXPECT_EQ(phantom->get("title"), QVariant("t"));
    EXPECT_FALSE(phantom->get("child").isValid());
    EXPECT_EQ(phantom->fieldTypes().value("count"), "int");
    EXPECT_THROW(phantom->get("missing"), core::ProgrammingError);
    EXPECT_TRUE(phantom->description().startsWith("[PropertyPhantom class:Sample, values:{"));
}

TEST(PropertyPhantom, NoValueAnswersNoneOrZero)
{
    Sample empty;
    auto phantom = PropertyPhantom::phantomFrom(&empty);
    EXPECT_EQ(phantom->get("count"), QVariant(0));
    EXPECT_FALSE(phantom->get("amount").isValid());
}

TEST(PropertyPhantom, ObjectPropertiesBecomeSnapshotsCyclesIncluded)
{
    auto parent = std::make_shared<Sample>();
    auto child = std::make_shared<Sample>();
    child->count = 3;
    child->child = parent; // a cycle
    parent->child = child;
    auto phantom = PropertyPhantom::phantomFrom(parent.get());
    auto inner = core::as<PropertyPhantom>(phantom->get("child"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->get("count"), QVariant(3));
    EXPECT_EQ(core::as<PropertyPhantom>(inner->get("child")), phantom);
    child->child.reset();
}

#include "PropertyPhantomTest.moc"
