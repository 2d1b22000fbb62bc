#pragma once
// One input of the operator replies fuzz target, shared with the ordinary suite's replay of the
// kept inputs: a text the operator's servers send, read as a server command answer (balance,
// rate), a billing header, a web API JSON reply (balance, number and country rates), a foreign
// template's cut and an access-number list.
#include "calling/AccessNumbers.h"
#include "operator/BalanceManager.h"
#include "operator/BalanceSrcPortaSip.h"
#include "operator/CallRatesSrcQuendelSip.h"
#include "operator/CallRatesSrcQuendelWebApi.h"
#include "operator/ForeignTemplate.h"
#include "operator/ServerCommands.h"
#include "operator/WebReplies.h"

#include <QJsonObject>

namespace operator_fuzz {

inline void readOperatorReplyInput(const QByteArray& input)
{
    using namespace operator_services;
    const QString text = QString::fromUtf8(input);
    if (const auto pairs = commandAnswer(text)) {
        (void)trimToAccuracy(pairs->value(QStringLiteral("Account state")), 2);
        (void)CallRatesSrcQuendelSip::convertToDict(pairs->value(QStringLiteral("Rate")));
    }
    (void)CallRatesSrcQuendelSip::convertToDict(text);
    (void)BalanceSrcPortaSip::balanceOf(text);
    if (const auto reply = jsonObjectOf(text, "fuzzed reply")) {
        (void)numberOf(reply->value(QStringLiteral("bt")));
        (void)CallRatesSrcQuendelWebApi::unparseNumberInfo(*reply);
        CountryCallRateInfo country;
        (void)CallRatesSrcQuendelWebApi::unparseCountryInfo(*reply, country);
        (void)country.description();
    }
    (void)cutReply(text, QStringLiteral("<balance>@</balance>"));
    (void)calling::AccessNumberObtainer::parse(input);
}

} // namespace operator_fuzz
