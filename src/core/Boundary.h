#pragma once
// Where the event loop calls our code (a slot, a timer, a button) an exception must not go on:
// Qt's signal and event code does not survive one, and the application would end. Such an entry
// point runs its work through atBoundary, which catches, logs and lets the caller tell the user.
#include <QString>
#include <functional>

namespace core {

// Runs work; on an exception logs "<where> failed: <what>", calls tell with the exception's text
// (when given) and answers false.
bool atBoundary(const char* where, const std::function<void()>& work,
                const std::function<void(const QString& what)>& tell = {});

} // namespace core
