/*
 * Checks a set in which adding or removing an object also adds or removes others, according to
 * numbered rules between an object and its dependency. Each case sets up its rules first, then
 * compares the whole content after every step.
 */
#include "core/RuledSet.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using core::RuledSet;

namespace {
// Sorted so that the comparison does not depend on the order in which values() returns the
// members.
QStringList sorted(const RuledSet<QString>& set)
{
    QStringList l = set.objects().values();
    l.sort();
    return l;
}
} // namespace

TEST(RuledSet, RulesCascadeOneStepOnAddAndRemove)
{
    struct Step {
        bool add;
        QString object;
        QStringList after;
    };
    struct Case {
        const char* name;
        std::vector<std::tuple<QString, QString, int>> rules;
        std::vector<Step> steps;
    };
    // Rule 2 takes the dependency out and rule 1 puts it in, both when the object is added and
    // when it is removed. Rule 3 has both bits, and removal wins: with B present, adding A leaves
    // only A. When A brings in B, the rules of B itself are not applied, so C stays out.
    const Case cases[] = {
        {"mutually exclusive",
         {{"A", "B", 2}, {"B", "A", 2}},
         {{true, "B", {"B"}}, {true, "A", {"A"}}, {true, "B", {"B"}}}},
        {"removal takes the dependency along", {{"A", "B", 2}}, {{true, "B", {"B"}}, {false, "A", {}}}},
        {"bit 0 adds the dependency on removal as well",
         {{"A", "B", 1}},
         {{true, "A", {"A", "B"}}, {false, "A", {"B"}}, {false, "B", {}}}},
        {"removal wins over adding", {{"A", "B", 3}}, {{true, "B", {"B"}}, {true, "A", {"A"}}}},
        {"a third rule applies like the first two",
         {{"A", "B", 1}, {"A", "C", 1}, {"A", "D", 1}},
         {{true, "A", {"A", "B", "C", "D"}}}},
        {"128 alone never changes the set",
         {{"A", "B", 128}},
         {{true, "B", {"B"}}, {true, "A", {"A", "B"}}, {false, "A", {"B"}}}},
        {"rules never chain", {{"A", "B", 1}, {"B", "C", 1}}, {{true, "A", {"A", "B"}}}},
        {"rules of non-members wait for their object", {{"X", "B", 2}}, {{true, "B", {"B"}}, {true, "C", {"B", "C"}}}},
    };
    for (const Case& c : cases) {
        // A fresh set for each case, so no rules carry over.
        auto set = RuledSet<QString>::ruledSet();
        for (const auto& [obj, dep, rule] : c.rules)
            set.addRuleFor(obj, dep, rule);
        for (const Step& s : c.steps) {
            if (s.add)
                set.addObject(s.object);
            else
                set.removeObject(s.object);
            EXPECT_EQ(sorted(set), s.after) << c.name << (s.add ? " +" : " -") << s.object.toStdString();
        }
        EXPECT_EQ(set.count(), c.steps.back().after.size());
    }
}

TEST(RuledSet, Membership)
{
    RuledSet<QString> set;
    set.addObject("audio");
    EXPECT_TRUE(set.containsObject("audio"));
    EXPECT_FALSE(set.containsObject("video"));
    EXPECT_EQ(set.description(), QString("(audio)"));
}
