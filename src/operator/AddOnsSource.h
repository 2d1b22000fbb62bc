#pragma once
// A source of purchasable items, known to the purchase manager by its uid ("addOnsSrc:...").
#include <QString>
#include <memory>

namespace operator_services {

class AddOnsBuyableItemOwner;

class AddOnsSource {
public:
    virtual ~AddOnsSource() = default;
    virtual QString uid() const = 0;
    // Drops a request still running; it answers nothing.
    virtual void cancelPrevRequest() = 0;
    // Answers later, once, through the owner, which the source does not keep alive.
    virtual void requestProducts(const std::weak_ptr<AddOnsBuyableItemOwner>& owner) = 0;
    // 1 while a request is held, else 0.
    virtual int state() const = 0;
};

} // namespace operator_services
