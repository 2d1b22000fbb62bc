// libFuzzer target of the operator's replies: each input is a server command answer, a billing
// header, a web API reply or an access-number list, read by every reader of such texts (see
// OperatorRepliesInput.h). Built with clang only (the "fuzz" preset); run by scripts/fuzz
// operator-replies.
#include "OperatorRepliesInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    operator_fuzz::readOperatorReplyInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
