/*
 * Keeps one boot entry's latest phase and the registry keys it asked for. The phase set by
 * startPhase is stamped on each key recorded afterwards; endPhase clears only the progress flag.
 * Answered and empty lookups go to separate lists, which the descriptions filter by phase. There
 * is no lock here: BootSequenceAnalyzer makes its calls under its own.
 */
#include "core/BootSequenceForKey.h"

#include "core/Format.h"

namespace core {

BootSequenceForKey::BootSequenceForKey(const QString& key, QThread* thread)
    : buildInThread_(thread)
    , name_(key)
{
}

void BootSequenceForKey::startPhase(int phase)
{
    phase_ = phase;
    inProgress_ = true;
}

void BootSequenceForKey::endPhase() { inProgress_ = false; }

void BootSequenceForKey::addAskedKey(const QString& key, bool isNil)
{
    auto find = [&](QList<QPair<QString, int>>& list) {
        return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
    };
    // Each list holds a key once, but a key may be in both. Asked in phases 1 and 2, a key stays
    // at 1 if answered and moves to 2 if empty.
    if (isNil) {
        auto it = find(nilObjects_);
        if (it != nilObjects_.end())
            it->second = phase_; // the latest empty answer counts
        else
            nilObjects_.append({key, phase_});
        return;
    }
    if (find(objects_) == objects_.end()) // a key keeps the phase of its first answer
        objects_.append({key, phase_});
}

QString BootSequenceForKey::descriptionPhaseSequence(int phase) const
{
    // Starts with a line break because the analyzer writes the entry's name directly before this
    // text.
    QString out = QStringLiteral("\n");
    for (const auto& [key, p] : objects_)
        if (p == phase)
            out += format(QStringLiteral("            %@\n"), key);
    if (!nilObjects_.isEmpty())
        out += QStringLiteral("        returned NIL\n");
    for (const auto& [key, p] : nilObjects_)
        if (p == phase)
            out += format(QStringLiteral("            %@\n"), key);
    return out;
}

QString BootSequenceForKey::description() const
{
    QString out = format(QStringLiteral("Boot sequence for class name: %@ \n"), name_);
    for (int phase = 0; phase <= 4; ++phase)
        out += descriptionPhaseSequence(phase);
    return out;
}

} // namespace core
