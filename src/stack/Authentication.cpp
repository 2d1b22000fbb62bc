/*
 * Answers the digest challenges a response carries and keeps them per Call-ID, so that later
 * requests can bring credentials without being challenged again. requestWithCredentials collects
 * the supported challenges of a transaction's response, stores them in the cache and clones the
 * request; addStoredCredentials then reads them back and adds one header for each realm that has
 * credentials. The nonce count lives in the cached challenge and digestAnswer raises it in place,
 * so answers have to be made from the cache's own entries and not from copies.
 */
#include "stack/Authentication.h"

#include "stack/EndpointPrivate.h"

#include "core/Log.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

namespace stack {

namespace {

std::string textOf(const char* s) { return s ? std::string(s) : std::string(); }

// The comparison ignores case, so "md5" passes, but it wants the whole name: "MD5-sess" is refused
// and its challenge skipped.
bool supportedAlgorithm(const std::string& algorithm)
{
    return algorithm.empty() || strcasecmp(algorithm.c_str(), "MD5") == 0
        || strcasecmp(algorithm.c_str(), "SHA-256") == 0;
}

void addChallenges(belle_sip_response_t* response, const char* name, bool proxy, std::vector<DigestChallenge>* out)
{
    // A response may carry several headers of one name, one per realm or algorithm, and each is
    // judged separately.
    for (const belle_sip_list_t* it = belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), name); it;
         it = it->next) {
        auto* header = static_cast<belle_sip_header_www_authenticate_t*>(it->data);
        const char* scheme = belle_sip_header_www_authenticate_get_scheme(header);
        DigestChallenge challenge;
        challenge.proxy = proxy;
        challenge.realm = textOf(belle_sip_header_www_authenticate_get_realm(header));
        challenge.nonce = textOf(belle_sip_header_www_authenticate_get_nonce(header));
        challenge.opaque = textOf(belle_sip_header_www_authenticate_get_opaque(header));
        challenge.algorithm = textOf(belle_sip_header_www_authenticate_get_algorithm(header));
        // Tells "no qop offered", which is answered without one, from "offered but without auth".
        // A list of auth-int alone sets only anyQop and is refused; auth together with auth-int
        // sets both and is taken.
        bool anyQop = false;
        for (const belle_sip_list_t* q = belle_sip_header_www_authenticate_get_qop(header); q; q = q->next) {
            anyQop = true;
            if (q->data && strcasecmp(static_cast<const char*>(q->data), "auth") == 0)
                challenge.qopAuth = true;
        }
        if (!scheme || strcasecmp(scheme, "Digest") != 0 || challenge.nonce.empty()
            || !supportedAlgorithm(challenge.algorithm) || (anyQop && !challenge.qopAuth)) {
            LOGW("%s challenge of realm %s not answered: Digest with MD5 or SHA-256 and qop auth or none only "
                 "(scheme %s, algorithm %s%s)",
                 name, challenge.realm.c_str(), scheme ? scheme : "none",
                 challenge.algorithm.empty() ? "MD5" : challenge.algorithm.c_str(),
                 anyQop && !challenge.qopAuth ? ", no qop auth" : "");
            continue;
        }
        out->push_back(std::move(challenge));
    }
}

} // namespace

std::vector<DigestChallenge> challengesOf(belle_sip_response_t* response)
{
    std::vector<DigestChallenge> challenges;
    if (!response)
        return challenges;
    // The order matters when one response names the same realm in both headers: the proxy
    // challenge comes later in the list, so it is the one remember() keeps.
    addChallenges(response, BELLE_SIP_WWW_AUTHENTICATE, false, &challenges);
    addChallenges(response, BELLE_SIP_PROXY_AUTHENTICATE, true, &challenges);
    return challenges;
}

belle_sip_header_t* digestAnswer(DigestChallenge& challenge, belle_sip_request_t* request, const std::string& userid,
                                 const std::string& password)
{
    const char* algorithm = challenge.algorithm.empty() ? "MD5" : challenge.algorithm.c_str();
    // The size has to fit ha1 before the helper writes there. Failing here, ahead of creating the
    // header, leaves nothing to release.
    const int size = belle_sip_auth_define_size(algorithm);
    char ha1[MAX_RESPONSE_SIZE] = {};
    if (size <= 0 || size > int(sizeof ha1)
        || belle_sip_auth_helper_compute_ha1_for_algorithm(userid.c_str(), challenge.realm.c_str(), password.c_str(),
                                                           ha1, size_t(size), algorithm)
            != 0)
        return nullptr;
    // A proxy header is handled through its Authorization base, so the setters below serve both
    // kinds; only the final fill step differs.
    belle_sip_header_authorization_t* header = challenge.proxy
        ? BELLE_SIP_HEADER_AUTHORIZATION(belle_sip_header_proxy_authorization_new())
        : belle_sip_header_authorization_new();
    belle_sip_header_authorization_set_scheme(header, "Digest");
    belle_sip_header_authorization_set_username(header, userid.c_str());
    belle_sip_header_authorization_set_realm(header, challenge.realm.c_str());
    belle_sip_header_authorization_set_nonce(header, challenge.nonce.c_str());
    // The digest covers the request URI, so it is taken from the request itself, as a clone that
    // the header does not share with it.
    belle_sip_header_authorization_set_uri(
        header, BELLE_SIP_URI(belle_sip_object_clone(BELLE_SIP_OBJECT(belle_sip_request_get_uri(request)))));
    // Named only when the challenge named one; otherwise MD5 was used for ha1 and the header stays
    // silent about it.
    if (!challenge.algorithm.empty())
        belle_sip_header_authorization_set_algorithm(header, challenge.algorithm.c_str());
    if (!challenge.opaque.empty())
        belle_sip_header_authorization_set_opaque(header, challenge.opaque.c_str());
    // The count is raised before use: a new challenge holds 0, so its first answer carries 1 and
    // the next 2. A server may refuse a count it has already seen with the same nonce.
    if (challenge.qopAuth) {
        belle_sip_header_authorization_set_qop(header, "auth");
        belle_sip_header_authorization_set_nonce_count(header, int(++challenge.nonceCount));
    }
    // The fill step computes the response from the fields set above and the method, so it comes
    // last, and the header fits only a request of this method.
    const char* method = belle_sip_request_get_method(request);
    const int filled = challenge.proxy
        ? belle_sip_auth_helper_fill_proxy_authorization(BELLE_SIP_HEADER_PROXY_AUTHORIZATION(header), method, ha1)
        : belle_sip_auth_helper_fill_authorization(header, method, ha1);
    if (filled != 0) {
        // A new belle-sip object has no owner yet; taking a reference and dropping it again is
        // what frees it.
        belle_sip_object_unref(belle_sip_object_ref(header));
        return nullptr;
    }
    return BELLE_SIP_HEADER(header);
}

void DigestCache::remember(const std::string& callId, const std::vector<DigestChallenge>& challenges)
{
    // find() also moves a known Call-ID to the front, so only a new one has to be inserted, and
    // only that can make the table grow.
    std::vector<DigestChallenge>* kept = find(callId);
    if (!kept) {
        recent.push_front(Entry{callId, {}});
        byCallId.emplace(callId, recent.begin());
        kept = &recent.front().challenges;
        // With a limit of 512, the 513th Call-ID pushes out the one at the back. The map entry
        // goes first because its key is read from the list entry. The limit is at least 1, so the
        // new front entry, and with it kept, survives.
        while (byCallId.size() > limit) {
            byCallId.erase(recent.back().callId);
            recent.pop_back();
        }
    }
    // Realms not named in challenges keep what they had: with realm A kept from a proxy and B
    // challenged now, both are there afterwards.
    for (const DigestChallenge& challenge : challenges) {
        // One answer per realm: a server that challenged with 407 and now with 401 in the same
        // realm wants the latter only.
        auto same = std::find_if(kept->begin(), kept->end(),
                                 [&](const DigestChallenge& k) { return k.realm == challenge.realm; });
        if (same != kept->end())
            *same = challenge;
        else
            kept->push_back(challenge);
    }
}

// The returned pointer leads into the table itself, so changes made through it last, but it must
// not be used after the Call-ID is forgotten or evicted.
std::vector<DigestChallenge>* DigestCache::find(const std::string& callId)
{
    auto it = byCallId.find(callId);
    if (it == byCallId.end())
        return nullptr;
    // Splicing relinks the node without copying it, so the iterator in the map stays valid.
    recent.splice(recent.begin(), recent, it->second);
    return &it->second->challenges;
}

void DigestCache::forget(const std::string& callId)
{
    auto it = byCallId.find(callId);
    if (it == byCallId.end())
        return;
    // The list entry goes first, as its iterator is read from the map entry. An unknown Call-ID
    // has already returned above.
    recent.erase(it->second);
    byCallId.erase(it);
}

void DigestCache::clear()
{
    byCallId.clear();
    recent.clear();
}

// True when at least one header was added. With nothing kept for the Call-ID the request is left
// untouched; beyond that check its old credentials are removed even if the result is false.
bool Endpoint::Impl::addStoredCredentials(belle_sip_request_t* request)
{
    auto* message = BELLE_SIP_MESSAGE(request);
    auto* callId = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    std::vector<DigestChallenge>* kept
        = callId ? digests.find(textOf(belle_sip_header_call_id_get_call_id(callId))) : nullptr;
    if (!kept || kept->empty())
        return false;
    auto* from = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
    belle_sip_uri_t* fromUri = from ? belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(from)) : nullptr;
    const QString user = fromUri ? text(belle_sip_uri_get_user(fromUri)) : QString();
    const QString domain = fromUri ? text(belle_sip_uri_get_host(fromUri)) : QString();
    // A cloned or reused request may still carry earlier answers, which would otherwise be sent
    // beside the new ones.
    belle_sip_message_remove_header(message, BELLE_SIP_AUTHORIZATION);
    belle_sip_message_remove_header(message, BELLE_SIP_PROXY_AUTHORIZATION);
    bool added = false;
    // Taken by reference, so that the nonce count digestAnswer raises is kept for the next
    // request.
    for (DigestChallenge& challenge : *kept) {
        QString userid;
        QString password;
        // A realm without credentials is passed over and the remaining ones are still answered.
        if (!digestCredentials(QString::fromStdString(challenge.realm), user, domain, &userid, &password))
            continue;
        if (belle_sip_header_t* header
            = digestAnswer(challenge, request, userid.toStdString(), password.toStdString())) {
            belle_sip_message_add_header(message, header);
            added = true;
        }
    }
    return added;
}

// Gives back a new, unsent request, or null when there is no Call-ID, no supported challenge or no
// credentials for any realm kept. The challenged request itself is not changed.
belle_sip_request_t* Endpoint::Impl::requestWithCredentials(belle_sip_client_transaction_t* challenged)
{
    auto* transaction = BELLE_SIP_TRANSACTION(challenged);
    belle_sip_request_t* original = belle_sip_transaction_get_request(transaction);
    belle_sip_response_t* response = belle_sip_transaction_get_response(transaction);
    auto* callId = original
        ? belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(original), belle_sip_header_call_id_t)
        : nullptr;
    const std::vector<DigestChallenge> challenges = challengesOf(response);
    if (!callId || challenges.empty())
        return nullptr;
    const std::string id = textOf(belle_sip_header_call_id_get_call_id(callId));
    // A proxy and the registrar may both challenge: the retry answers every realm seen so far.
    digests.remember(id, challenges);
    belle_sip_request_t* retry = belle_sip_request_clone_with_body(original);
    auto* message = BELLE_SIP_MESSAGE(retry);
    // The retry is a new request to the server, so it needs the next number: a challenged CSeq 5
    // is sent again as 6.
    if (auto* cseq = belle_sip_message_get_header_by_type(message, belle_sip_header_cseq_t))
        belle_sip_header_cseq_set_seq_number(cseq, belle_sip_header_cseq_get_seq_number(cseq) + 1);
    // A new transaction: belle-sip gives the Via a branch of its own.
    if (auto* via = belle_sip_message_get_header_by_type(message, belle_sip_header_via_t))
        belle_sip_parameters_remove_parameter(BELLE_SIP_PARAMETERS(via), "branch");
    // Reads the cache, so it has to run after remember(). On failure the unowned clone is freed,
    // while the challenges stay kept.
    if (!addStoredCredentials(retry)) {
        belle_sip_object_unref(belle_sip_object_ref(retry));
        return nullptr;
    }
    return retry;
}

void Endpoint::Impl::forgetCredentials(const QString& callId)
{
    if (!callId.isEmpty())
        digests.forget(callId.toStdString());
}

Endpoint::KeptState Endpoint::keptState() const
{
    KeptState kept;
    // The lambda writes into the local kept by reference, so it must have finished when tryCall
    // returns.
    d->loop.tryCall([&] {
        kept.challengedCallIds = d->digests.size();
        kept.challengedCallIdLimit = d->digests.capacity();
        kept.pagers = d->pagers.size();
        kept.pagerTransactions = d->pagerByTx.size();
    });
    return kept;
}

} // namespace stack
