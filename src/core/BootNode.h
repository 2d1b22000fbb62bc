#pragma once
#include "core/BootClass.h"

#include <QPointer>
#include <QStringList>

namespace core {

enum BootPhase : int { BootInit = 0, BootSetup = 1, BootBind = 2, BootFinalize = 3, BootEnd = 4 };

// One entry of the boot loader.
struct BootNode {
    BootClass classToBuild;
    qint64 priority = 0;
    std::optional<QStringList> modes; // none: every mode
    QString explicitSelector;
    bool isExpSelStatic = false;
    bool buildInCallerThread = true;
    ObjectRef externalBindTarget;
    QString externalBindSelector;
    QString askableBindKey;
    QVariant buildedObject;
    bool simpleMode = false;
    QPointer<QObject> simpleTarget; // not held: the caller keeps it alive
    QString simpleSelector;
    int simplePhase = BootInit;
    std::function<void()> simpleBlock;

    bool appliesTo(const QString& mode) const { return !modes || modes->contains(mode); }
    QString description() const;
};

} // namespace core
