#pragma once
#include <QStringList>

namespace core {

// A model class that keeps some of its properties out of persistence and reflection lists.
class Reflected {
public:
    virtual ~Reflected() = default;
    virtual QStringList reflectionIgnore() const { return {}; }
};

} // namespace core
