#include "stack/Endpoint.h"

#include <gtest/gtest.h>

TEST(StackHelpers, MaskSecretsHidesCredentials)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"Authorization: Digest username=\"a\", response=\"abc\"\r\nTo: b", "Authorization: ***\r\nTo: b"},
        {"Proxy-Authorization: Digest response=\"x\"", "Proxy-Authorization: ***"},
        {"proxy-authorization:Digest nonce=1", "proxy-authorization: ***"},
        {"settings {password = hunter2; user = a}", "settings {password = ***; user = a}"},
        {"passwd=\"s e c\" next", "passwd=*** next"},
        {"WWW-Authenticate: Digest realm=\"r\"", "WWW-Authenticate: Digest realm=\"r\""},
        {"turnPassword=hunter2 x", "turnPassword=*** x"},
        {"sip_password: \"s e c\"; y", "sip_password: ***; y"},
        {"{\"iceSecret\":\"k\",\"ha1\":\"h\"}", "{\"iceSecret\":***,\"ha1\":***}"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stack::maskSecrets(c.in), c.out) << c.in.toStdString();
}

TEST(StackHelpers, DefaultRefreshDelay)
{
    const std::pair<int, int> cases[] = {{3600, 3595}, {6, 1}, {5, 5}, {1, 1}, {0, 0}};
    for (auto [expires, delay] : cases)
        EXPECT_EQ(stack::defaultRefreshDelay(expires), delay) << expires;
}

TEST(StackHelpers, StatusValuesAreFixed)
{
    EXPECT_EQ(stack::code(stack::Status::Success), 0);
    EXPECT_EQ(stack::code(stack::Status::Unknown), 70001);
    EXPECT_EQ(stack::code(stack::Status::InvalidArgument), 70004);
    EXPECT_EQ(stack::code(stack::Status::TooMany), 70010);
    EXPECT_EQ(stack::code(stack::Status::InvalidOperation), 70013);
    EXPECT_EQ(stack::code(stack::Status::Cancelled), 70014);
    EXPECT_EQ(stack::code(stack::Status::InvalidRequestUri), 171042);
}
