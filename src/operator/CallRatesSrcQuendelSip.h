#pragma once
// Rate type 1: the server command "Check rate" over SIP MESSAGE, matched to its answer by the
// request key "<unique>~<uid>" that the command carries as its Call-ID part.
#include "operator/CallRates.h"
#include "operator/ServerCommands.h"

#include <QHash>
#include <QMutex>

namespace operator_services {

class CallRatesSrcQuendelSip : public CallRatesSrc,
                               public core::IOInModule,
                               public std::enable_shared_from_this<CallRatesSrcQuendelSip> {
public:
    using UniqueString = std::function<QString()>;
    explicit CallRatesSrcQuendelSip(std::shared_ptr<core::IOLayer> layer,
                                    CommandSenderCheck senderCheck = isFromAccountServer,
                                    UniqueString uniqueString = {});
    void attach();

    // Nothing when the text would not fit the command buffer.
    static std::optional<QString> commandText(const QString& numberOrCode, const QString& key);
    // "Name", "Cost" and, when present, "MaxLength" and "CallId"; nothing for a value that is
    // no rate answer.
    static std::optional<QMap<QString, QString>> convertToDict(const QString& rate);

    void requestCallRatesFor(const QString& number, qint64 uid) override;
    void requestCallRatesForCountry(const QString& code, qint64 uid) override;
    void requestTimedOut(const AccAndNumber& request) override;
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return kCommandReaderPriority; }

    int pendingRequests() const;

private:
    void send(const AccAndNumber& request, const QString& numberOrCode);
    void fail(const AccAndNumber& request);

    std::weak_ptr<core::IOLayer> layer;
    CommandSenderCheck senderCheck;
    UniqueString uniqueString;
    mutable QMutex lock;
    QHash<QString, AccAndNumber> reqMap;
};

} // namespace operator_services
