// What of an address the log shows: never its user info, query or fragment.
#include "core/LoggableUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(LoggableUrl, AnAddressLosesUserInfoQueryAndFragment)
{
    const std::vector<std::pair<QString, QString>> table{
        {"https://api.example.org/v1/history?token=s3cret&n=1", "https://api.example.org/v1/history"},
        {"https://shop:pass@127.0.0.1:8443/p#frag", "https://127.0.0.1:8443/p"},
        {"http://user@host", "http://host"},
        {"https://host/a@b?c=d", "https://host/a@b"},
        {"https://host/plain", "https://host/plain"},
        {"", ""},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(core::loggableUrl(QUrl(in)), out) << in.toStdString();
}

// Qt's network error texts name the whole request address.
TEST(LoggableUrl, EveryAddressInAnErrorTextIsShortened)
{
    const std::vector<std::pair<QString, QString>> table{
        {"Error transferring https://s.example/create.ashx?udid=AB12&p=x - server replied: Not Found",
         "Error transferring https://s.example/create.ashx - server replied: Not Found"},
        {"Protocol \"ftp\" is unknown", "Protocol \"ftp\" is unknown"},
        {"from https://a:b@h1/x?t=1 to http://h2/?k=2#f.", "from https://h1/x to http://h2/"},
        {"Connection refused", "Connection refused"},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(core::loggableText(in), out) << in.toStdString();
}

} // namespace
