#pragma once
// Dialled numbers on their way to SIP addresses ("dialPlan.number.transform": international
// conversion, then the account's dialing plan) and incoming numbers back to national form
// ("international.reverse.number.transform").
#include "calling/DialingPlan.h"
#include "calling/InternationalRule.h"
#include "core/Transformer.h"

#include <QObject>

#include <mutex>
#include <optional>

namespace calling {

class NumberTransformer : public QObject, public core::Transformer {
    Q_OBJECT
public:
    static const QString dialPlanPurpose;
    static const QString reversePurpose;

    static void registerAsTransformer();
    static void unregisterAsTransformer();

    // Without data: the default account, and any text is rewritten (no character test).
    QVariant transform(const QVariant& value, const QString& purpose) override;
    // With data: that account; a text that is not a plain number gives nothing.
    QVariant transform(const QVariant& value, const QString& purpose, const QVariant& data) override;

    static bool isPhoneNumber(const QString& text);

private:
    QString processNumber(const QString& number);
    void setAccount(const QVariant& account);
    QVariant dialled(const QVariant& value, const QVariant& account, bool checkCharacters);

    std::mutex mutex;
    std::optional<DialingPlan> dialingPlan;
    InternationalRule internationalRule;
};

} // namespace calling
