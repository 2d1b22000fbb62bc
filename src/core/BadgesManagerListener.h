/*
 * Callback interface through which a BadgesManager reports new 64-bit counts, with separate calls
 * for single keys and for group keys.
 */
#pragma once
#include <QString>

namespace core {

class BadgesManager;

class BadgesManagerListener {
public:
    virtual ~BadgesManagerListener() = default;
    virtual void badgeUpdated(const QString& key, qint64 newValue, BadgesManager* manager) = 0;
    virtual void badgeGroupUpdated(const QString& groupKey, qint64 newValue, BadgesManager* manager) = 0;
};

} // namespace core
