#pragma once
// The in-band id and receipt scheme of one-to-one messages, as message-layer modules: an
// outgoing text gets "~[ID:<prefix><key in base 36>]" in front (its own "~" doubled first so a
// text cannot pose as an item); the receiver answers "~[CONF:<id>]"; the receipt marks the
// message confirmed. Every remaining text item becomes a stored incoming message.
#include "core/IOLayer.h"

#include <QString>
#include <memory>

namespace messaging {

class SipSimpleSmsProvider;

inline const QString kChainEscapeAndId = QStringLiteral("escape+id");
inline const QString kChainId = QStringLiteral("id");
inline const QString kInTransform = QStringLiteral("messageCenter.msg.inTransform");

// The installation's two-character id prefix ("confPrefix"), made and saved on first need.
QString confirmationPrefix();
QString base36(qint64 value);
// Nothing for an empty code or one with a character outside "0"-"9", "a"-"z".
std::optional<qint64> fromBase36(const QString& code);

class SipRawTextEscaper : public core::IOOutModule {
public:
    QVariant processOut(const QVariant& message, QVariantMap& context) override;
};

class ConfIDGenerator : public core::IOOutModule {
public:
    ConfIDGenerator();
    QString prefix() const { return prefix_; }
    // The context's "pk" is required (a programming error otherwise).
    QVariant processOut(const QVariant& message, QVariantMap& context) override;

private:
    QString prefix_;
};

class ConfIDResponder : public core::IOInModule {
public:
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 200; }
};

class ConfReciever : public core::IOInModule {
public:
    ConfReciever();
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 210; }
    // A receipt confirms only an outgoing message sent to the peer the receipt came from.
    void processCode(const QString& code, const QString& fromAddress);

    QString prefix() const { return prefix_; }
    void setProvider(const std::weak_ptr<SipSimpleSmsProvider>& value) { provider = value; }

private:
    QString prefix_;
    std::weak_ptr<SipSimpleSmsProvider> provider;
};

class SipRawTextHandler : public core::IOInModule {
public:
    bool processIn(const QString& item, QVariantMap& context, core::IOLayer& layer) override;
    qint64 priority() const override { return 9000; }
};

} // namespace messaging
