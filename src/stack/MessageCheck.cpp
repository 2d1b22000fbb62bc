// belle-sip 5.1 checks an incoming message with belle_sip_message_check_headers before it looks
// for its transaction, but lets through a message without Call-ID; for a request whose Via branch
// lacks the RFC 3261 cookie it then matches by Call-ID, CSeq, Via and the To URI and dereferences
// whichever is missing (or a To of another scheme): one datagram ends the process. This definition
// comes first in the dynamic linker's search order, so belle-sip's dispatch calls it: it runs
// belle-sip's own check and refuses those messages too, which belle-sip then drops.
#include "stack/EndpointPrivate.h"

#include "core/Log.h"

#include <dlfcn.h>
#include <string>

namespace stack {

namespace {

using Check = int (*)(const belle_sip_message_t*);
using MultipartNew = belle_sip_multipart_body_handler_t* (*)(belle_sip_body_handler_progress_callback_t, void*,
                                                             belle_sip_body_handler_t*, const char*);

Check belleSipCheck()
{
    static const Check original = reinterpret_cast<Check>(dlsym(RTLD_NEXT, "belle_sip_message_check_headers"));
    return original;
}

// What is missing for belle-sip to match the message safely; nullptr when nothing is.
const char* missingPart(const belle_sip_message_t* constMessage)
{
    auto* message = const_cast<belle_sip_message_t*>(constMessage);
    if (!belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t))
        return "Call-ID";
    if (!belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        return "CSeq";
    auto* via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t);
    if (!via)
        return "Via";
    auto* from = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
    auto* to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
    if (!from || !to)
        return "From or To";
    const char* branch = belle_sip_header_via_get_branch(via);
    const bool cookie = branch && strncmp(branch, "z9hG4bK", 7) == 0;
    if (!cookie && BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t)
        && !belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(to)))
        return "SIP URI in To (for a Via branch without the RFC 3261 cookie)";
    return nullptr;
}

} // namespace

bool messageCheckInPlace()
{
    return belleSipCheck()
        && dlsym(RTLD_DEFAULT, "belle_sip_message_check_headers")
        == reinterpret_cast<void*>(&belle_sip_message_check_headers);
}

} // namespace stack

// belle-sip 5.1 splits an incoming multipart body by its Content-Type's boundary parameter with
// the quotes it was written in (RFC 2046 allows them): no part is found, and the text of that
// body later crashes belle-sip. This definition comes first as above and takes the quotes off.
extern "C" belle_sip_multipart_body_handler_t*
belle_sip_multipart_body_handler_new(belle_sip_body_handler_progress_callback_t progress, void* data,
                                     belle_sip_body_handler_t* first, const char* boundary)
{
    static const auto original
        = reinterpret_cast<stack::MultipartNew>(dlsym(RTLD_NEXT, "belle_sip_multipart_body_handler_new"));
    std::string unquoted = boundary ? boundary : "";
    if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"')
        unquoted = unquoted.substr(1, unquoted.size() - 2);
    return original(progress, data, first, boundary ? unquoted.c_str() : nullptr);
}

extern "C" int belle_sip_message_check_headers(const belle_sip_message_t* message)
{
    const stack::Check original = stack::belleSipCheck();
    if (!message || (original && !original(message)))
        return 0;
    if (const char* missing = stack::missingPart(message)) {
        LOGE("incoming SIP message without %s dropped", missing);
        return 0;
    }
    return 1;
}
