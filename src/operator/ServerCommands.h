#pragma once
// What the balance and rate sources share of the engine's server-command channel.
#include "core/IOLayer.h"

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace operator_services {

inline const QString kCommandMarker = QStringLiteral("RIZIDEZ_COMMAND :");
// Commands are composed in a buffer of 256 bytes.
inline constexpr int kMaxCommandBytes = 255;
inline constexpr qint64 kCommandReaderPriority = 1000;

// Whether an incoming item's sender may answer commands of the receiving account ("pj_accId",
// "from"): by default only the operator's command server, as the account's server proves it.
using CommandSenderCheck = std::function<bool(const QVariantMap& context)>;
bool isFromAccountServer(const QVariantMap& context);

// The context that sends a command on the account's command route.
QVariantMap commandContext(int stackIndex);

// The pairs of a command answer, or nothing when it is no answer of the command server.
std::optional<QMap<QString, QString>> commandAnswer(const QString& item);

} // namespace operator_services
