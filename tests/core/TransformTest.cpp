/*
 * Exercises the registry that maps a purpose string to a transformer object or a block. Tests
 * register under "test." names, transform a value through the static calls and look at the result,
 * the log or what the transformer recorded. The registry outlives a single test, so the fixture
 * removes the names afterwards.
 */
#include "core/Transform.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QThread>
#include <gtest/gtest.h>

using core::Transform;

namespace {

class Recording : public core::Transformer {
public:
    QVariant transform(const QVariant& value, const QString& purpose) override
    {
        purposes << purpose;
        return value.toString() + "@" + purpose;
    }
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override
    {
        purposes << purpose;
        return value.toString() + "@" + purpose + "+" + data.toString();
    }
    QStringList purposes;
};

// Transforms through the registry from inside its own transformation.
class Nested : public core::Transformer {
public:
    QVariant transform(const QVariant& value, const QString&) override
    {
        return Transform::transform(value, "test.inner");
    }
    QVariant transform(const QVariant& value, const QString& p, const QVariant&) override
    {
        return transform(value, p);
    }
};

class TransformTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A purpose newly used by a test belongs in this list. Otherwise its entry stays for later
        // tests, and a block that captured locals by reference, as the one for "test.block" does,
        // would outlive them.
        for (const char* p : {"test.a", "test.b", "test.inner", "test.outer", "test.block"})
            Transform::unregisterTransformerForPurpouse(p);
    }
};

} // namespace

TEST_F(TransformTest, OneTransformerServesSeveralPurposes)
{
    auto t = std::make_shared<Recording>();
    Transform::registerTransformer(t, "test.a");
    Transform::registerTransformer(t, "test.b");
    EXPECT_EQ(Transform::transform("v", "test.a").toString(), "v@test.a");
    EXPECT_EQ(Transform::transform("v", "test.b", "d").toString(), "v@test.b+d");
    EXPECT_EQ(t->purposes, (QStringList{"test.a", "test.b"}));
}

TEST_F(TransformTest, UnknownPurposeGivesNothing)
{
    // An unknown purpose yields an invalid QVariant and does not throw, with or without extra
    // data.
    EXPECT_FALSE(Transform::transform("v", "test.nobody").isValid());
    EXPECT_FALSE(Transform::transform("v", "test.nobody", 1).isValid());
}

TEST_F(TransformTest, RegisteringAgainReplacesAndRemovalIsLogged)
{
    testing_support::LogCapture log;
    Transform::registerTransformBlock([](const QVariant&, const QVariant&) { return QVariant("first"); }, "test.a");
    Transform::registerTransformBlock([](const QVariant&, const QVariant&) { return QVariant("second"); }, "test.a");
    EXPECT_EQ(Transform::transform("v", "test.a").toString(), "second");
    // Nothing was ever registered under this name; the removal must still be harmless and logged.
    Transform::unregisterTransformerForPurpouse("test.never");
    EXPECT_TRUE(log.contains("Registering block transformer for purpose test.a", core::LogVerbose));
    EXPECT_TRUE(log.contains("Unregistering transformer for purpose test.never", core::LogVerbose));
}

TEST_F(TransformTest, BlockSeesExtraDataOnlyWhenGiven)
{
    QVariantList seen;
    Transform::registerTransformBlock(
        [&](const QVariant& value, const QVariant& data) {
            seen << data;
            return value;
        },
        "test.block");
    Transform::transform(1, "test.block");
    Transform::transform(1, "test.block", QVariantMap{{"video", true}});
    ASSERT_EQ(seen.size(), 2);
    // The call without data reaches the block as an invalid QVariant, which is how a block tells
    // the two calls apart.
    EXPECT_FALSE(seen[0].isValid());
    EXPECT_TRUE(seen[1].toMap().value("video").toBool());
}

TEST_F(TransformTest, NestedTransformationDoesNotDeadlock)
{
    Transform::registerTransformer(std::make_shared<Nested>(), "test.outer");
    Transform::registerTransformBlock([](const QVariant& v, const QVariant&) { return v.toInt() * 2; }, "test.inner");
    QVariant result;
    // Runs on a worker so that a lock held during the outer transformation shows as a failed wait
    // after ten seconds and does not hang the whole test run. The outer purpose passes 21 on to
    // "test.inner", which doubles it to 42.
    QThread* worker = QThread::create([&] { result = Transform::transform(21, "test.outer"); });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(result.toInt(), 42);
}
