/*
 * Collects the declarations of keys in one mutex-guarded list as they are constructed, and hands
 * out copies of it.
 */
#include "core/ServiceKey.h"

#include <QMutex>

namespace core {

namespace {

struct Declarations {
    QMutex lock;
    std::vector<KeyDeclaration> list;
};

Declarations& declared()
{
    // Built on first use, so keys in different source files can register in whatever order their
    // static initialisers run.
    static Declarations* d = new Declarations; // keys are made before main and live to the end
    return *d;
}

} // namespace

KeyBase::KeyBase(const char* text, const char* kind, QString type, std::function<bool(const QVariant&)> fits)
    : text_(QString::fromLatin1(text))
{
    QMutexLocker locker(&declared().lock);
    declared().list.push_back({text_, QString::fromLatin1(kind), std::move(type), std::move(fits)});
}

std::vector<KeyDeclaration> KeyBase::declarations()
{
    QMutexLocker locker(&declared().lock);
    return declared().list;
}

} // namespace core
