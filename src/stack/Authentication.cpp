#include "stack/EndpointPrivate.h"

namespace stack {

belle_sip_request_t* requestWithCredentials(belle_sip_client_transaction_t* challenged)
{
    belle_sip_list_t* authInfos = nullptr;
    // Asks process_auth_requested (answerAuth) for the account's credentials.
    belle_sip_request_t* retry
        = belle_sip_client_transaction_create_authenticated_request(challenged, &authInfos, nullptr);
    if (authInfos)
        belle_sip_list_free_with_data(authInfos, (void (*)(void*))belle_sip_auth_event_destroy);
    if (!retry)
        return nullptr;
    auto* message = BELLE_SIP_MESSAGE(retry);
    if (belle_sip_message_get_header(message, "Authorization")
        || belle_sip_message_get_header(message, "Proxy-Authorization"))
        return retry;
    belle_sip_object_unref(belle_sip_object_ref(retry));
    return nullptr;
}

} // namespace stack
