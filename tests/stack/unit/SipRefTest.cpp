#include "stack/SipRef.h"

#include <gtest/gtest.h>

namespace {

void noteDestroyed(void* flag, belle_sip_object_t*) { ++*static_cast<int*>(flag); }

stack::SipRef<belle_sip_uri_t> watchedUri(int* destroyed)
{
    stack::SipRef<belle_sip_uri_t> uri(belle_sip_uri_parse("sip:alice@127.0.0.1"));
    belle_sip_object_weak_ref(uri.get(), noteDestroyed, destroyed);
    return uri;
}

} // namespace

TEST(StackSipRef, TheLastHolderFreesTheObjectOnce)
{
    belle_sip_object_pool_t* pool = belle_sip_object_pool_push();
    int destroyed = 0;
    {
        stack::SipRef<belle_sip_uri_t> first = watchedUri(&destroyed);
        first.reset(first.get()); // the same object again keeps the one reference
        stack::SipRef<belle_sip_uri_t> moved(std::move(first));
        EXPECT_EQ(first.get(), nullptr);
        stack::SipRef<belle_sip_uri_t> assigned;
        assigned = std::move(moved);
        EXPECT_EQ(destroyed, 0);
        stack::SipRef<belle_sip_uri_t> shared(assigned.get()); // a second reference of its own
        assigned = nullptr;
        EXPECT_EQ(destroyed, 0);
        shared.reset(belle_sip_uri_parse("sip:bob@127.0.0.1"));
        EXPECT_EQ(destroyed, 1);
        EXPECT_NE(shared.get(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);
    belle_sip_object_unref(pool);
}
