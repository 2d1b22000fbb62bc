#include "core/QuickCoding.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <QDateTime>
#include <gtest/gtest.h>

using core::QuickCoding;

namespace {

class Contact : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int age MEMBER age)
    Q_PROPERTY(QDateTime seen MEMBER seen)
    Q_PROPERTY(core::ObjectRef friendOf MEMBER friendOf)
public:
    QString name;
    int age = 0;
    QDateTime seen;
    core::ObjectRef friendOf;
};

// The same class after its layout changed: a property removed, one added.
class ContactV2 : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int age MEMBER age)
    Q_PROPERTY(QString nick MEMBER nick)
public:
    QString name = "unset";
    int age = -1;
    QString nick = "keep";
};

// Never registered for archives.
class Intruder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString payload MEMBER payload)
public:
    QString payload;
};

} // namespace

TEST(QuickCoding, RoundTripWithNestedRegisteredObject)
{
    QuickCoding::registerClass<Contact>();
    Contact c;
    c.name = "Ann";
    c.age = 31;
    c.seen = QDateTime::fromSecsSinceEpoch(1700000000);
    auto buddy = std::make_shared<Contact>();
    buddy->name = "Bob";
    c.friendOf = buddy;

    QVariantMap archive;
    QuickCoding::quickEncode(&c, archive);
    EXPECT_EQ(archive.value("h4").toUInt(), QuickCoding::layoutHash(&Contact::staticMetaObject));

    Contact back;
    back.age = 99;
    QuickCoding::quickDecode(&back, archive);
    EXPECT_EQ(back.name, "Ann");
    EXPECT_EQ(back.age, 31);
    EXPECT_EQ(back.seen, c.seen);
    auto restored = std::dynamic_pointer_cast<Contact>(back.friendOf);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->name, "Bob");

    // Same layout: what the archive lacks is set to nothing.
    archive.remove("age");
    QuickCoding::quickDecode(&back, archive);
    EXPECT_EQ(back.age, 0);
}

TEST(QuickCoding, AnotherLayoutSetsOnlyWhatTheArchiveHolds)
{
    Contact c;
    c.name = "Ann";
    c.age = 31;
    QVariantMap archive;
    QuickCoding::quickEncode(&c, archive);
    ContactV2 v2;
    QuickCoding::quickDecode(&v2, archive);
    EXPECT_EQ(v2.name, "Ann");
    EXPECT_EQ(v2.age, 31);
    EXPECT_EQ(v2.nick, "keep");
}

struct ForgedCase {
    const char* name;
    QVariant friendOf;
    friend void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }
};

class QuickCodingForged : public testing::TestWithParam<ForgedCase> {};

TEST_P(QuickCodingForged, ArchiveCannotChooseAClass)
{
    QuickCoding::registerClass<Contact>();
    testing_support::LogCapture capture;
    QVariantMap archive;
    Contact c;
    QuickCoding::quickEncode(&c, archive);
    archive.insert("friendOf", GetParam().friendOf);
    Contact back;
    QuickCoding::quickDecode(&back, archive);
    EXPECT_FALSE(back.friendOf);
    EXPECT_EQ(capture.messages(core::LogError).size(), 1) << capture.messages().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Archives, QuickCodingForged,
                         testing::Values(ForgedCase{"unregisteredClass",
                                                    QVariantMap{{"__className", "Intruder"}, {"payload", "x"}}},
                                         ForgedCase{"unknownClass", QVariantMap{{"__className", "NoSuchClass"}}},
                                         ForgedCase{"wrongType", QVariant(QStringLiteral("text"))}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuickCoding, UnregisteredNestedObjectsAreNotArchived)
{
    Contact c;
    c.friendOf = std::make_shared<Intruder>();
    QVariantMap archive;
    QuickCoding::quickEncode(&c, archive);
    EXPECT_FALSE(archive.contains("friendOf"));
    EXPECT_FALSE(QuickCoding::isRegistered("Intruder"));
    EXPECT_FALSE(QuickCoding::decodeObject({{"__className", "Intruder"}}));
}

#include "QuickCodingTest.moc"
