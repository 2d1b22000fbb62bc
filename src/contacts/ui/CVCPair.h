#pragma once
// A row of the contact screens' tables: the marker names the row kind, the value is its call
// item, e-mail or web address, and the source is the number the row belongs to.
#include "contacts/ContactV2Subaccount.h"

#include <QString>
#include <QVariant>

namespace contacts_ui {

namespace markers {
inline const QString mobNo = QStringLiteral("mk_mobNo");
inline const QString sipCall = QStringLiteral("mk_sipCall");
inline const QString gsmCall = QStringLiteral("mk_gsmCall");
inline const QString sub = QStringLiteral("mk_sub");
inline const QString email = QStringLiteral("mk_email");
inline const QString www = QStringLiteral("mk_www");
inline const QString editShareCtx = QStringLiteral("mk_editShareCtx");
inline const QString btnBack = QStringLiteral("mk_btnBack");
inline const QString sipVid = QStringLiteral("mk_sipVid");
inline const QString sipMsg = QStringLiteral("mk_sipMsg");
inline const QString gsmMsg = QStringLiteral("mk_gsmMsg");
inline const QString favtab = QStringLiteral("mk_favtab");
inline const QString fav = QStringLiteral("mk_fav");
} // namespace markers

struct CVCPair {
    QString marker;
    QVariant value;
    contacts::SubaccountRef source;
    bool retained = true;

    static CVCPair make(const QString& marker, const QVariant& value, const contacts::SubaccountRef& source)
    {
        return CVCPair{marker, value, source, true};
    }
    QString description() const
    {
        return QStringLiteral("[CVCPair marker:%1 value:%2 source:%3")
            .arg(marker, value.toString(), source ? source->uid().toString() : QString());
    }
};

} // namespace contacts_ui
