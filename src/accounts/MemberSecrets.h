#pragma once
// Which account values are secrets, and the two halves of an account dictionary: the secrets
// (kept in the keychain only) and everything else (files, the user-defaults mirror, logs).
#include <QString>
#include <QVariantMap>

namespace accounts::secrets {

// "password", "turnPassword", any name holding "password", "passwd", "pwd" or "secret" or ending in
// "pass" ("apiPass"), or a key the settings
// describe as a password (stored type "p", at the top level or in the "account" template).
bool isSecretKey(const QString& key);

// The dictionary with every secret removed, at every nesting level, inside lists too.
QVariantMap withoutSecrets(const QVariantMap& values);
// Only the secrets, in the same nesting (a list keeps its length, an element without secrets is
// an empty dictionary); empty when there are none.
QVariantMap secretsOf(const QVariantMap& values);
// Puts the secrets back into `values` where it holds no value of that name already.
void mergeSecrets(QVariantMap& values, const QVariantMap& secrets);

// The values as "%@" shows them, every secret replaced by asterisks.
QString describeMasked(const QVariantMap& values);

} // namespace accounts::secrets
