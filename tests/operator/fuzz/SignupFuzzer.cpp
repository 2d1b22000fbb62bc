// libFuzzer target of the sign-up and shop replies: each input is a sign-up page body, a paid
// sign-up reply or a product list (see SignupInput.h). Built with clang only (the "fuzz"
// preset); run by scripts/fuzz signup.
#include "SignupInput.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "operator_signup_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static const operator_services::OnlineShopAddonsSource shop;
    if (!operator_fuzz::readSignupInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), shop))
        __builtin_trap();
    return 0;
}
