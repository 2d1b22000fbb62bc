#pragma once
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace core {

// Why a request was not served.
struct RequestError {
    QString domain;
    int code = 0;
};

// Receives the answer to a request, on the thread that made it.
class UnivListener {
public:
    virtual ~UnivListener() = default;
    virtual void onRequestProccessed(const QUrl& uid, const QVariant& result, const QVariant& context,
                                     const std::optional<RequestError>& error)
        = 0;
};

} // namespace core
