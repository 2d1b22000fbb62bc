#pragma once
// A set with dependency rules: adding or removing an object also adds or removes its
// dependencies. Rules act on the member set directly, so they never chain.
#include "core/Format.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace core {

enum UnivDepRuleBits : int {
    RuleAddDependency = 1,
    RuleRemoveDependency = 2, // wins over adding
    RuleOnRemovalOnly = 128, // matches removal events; no action by itself
};

template <class T> struct UnivDepRule {
    T obj;
    T depObj;
    int rule = 0;
};

template <class T = QString> class RuledSet {
public:
    static constexpr int addEvent = 3;
    static constexpr int removeEvent = 131;

    static RuledSet ruledSet() { return RuledSet(); }

    void addObject(const T& object)
    {
        set.insert(object);
        applyRules(object, addEvent);
    }

    void removeObject(const T& object)
    {
        set.remove(object);
        applyRules(object, removeEvent);
    }

    bool containsObject(const T& object) const { return set.contains(object); }
    qsizetype count() const { return set.size(); }
    QSet<T> objects() const { return set; }

    void addRuleFor(const T& object, const T& dependency, int rule)
    {
        rules[object].append(UnivDepRule<T>{object, dependency, rule});
    }

    QString description() const
    {
        QVariantList members;
        for (const T& m : set)
            members << QVariant::fromValue(m);
        return describe(members);
    }

private:
    void applyRules(const T& object, int mask)
    {
        const auto list = rules.value(object);
        for (const auto& r : list)
            applyRule(r, mask);
    }

    void applyRule(const UnivDepRule<T>& r, int mask)
    {
        if (!(r.rule & mask))
            return;
        if (r.rule & RuleRemoveDependency)
            set.remove(r.depObj);
        else if (r.rule & RuleAddDependency)
            set.insert(r.depObj);
    }

    QSet<T> set;
    QHash<T, QList<UnivDepRule<T>>> rules;
};

} // namespace core
