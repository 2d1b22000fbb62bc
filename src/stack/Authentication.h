#pragma once
// Digest answers to 401/407 computed here rather than by belle-sip's provider, which keeps one
// authorization context per challenged Call-ID for as long as it lives and searches them all on
// every request: each MESSAGE and each new registration left one behind, and every later
// challenged request got slower. Ours are kept per Call-ID only while a request, dialog or
// subscription of that Call-ID may still need them, in a table of bounded size.
#include <belle-sip/belle-sip.h>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace stack {

// One challenge of a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) as we answer it.
struct DigestChallenge {
    bool proxy = false;
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm; // empty: MD5
    bool qopAuth = false; // qop=auth offered, answered with a cnonce and nonce count
    unsigned nonceCount = 0; // the count the last answer with this nonce carried
};

// The challenges of an answer, the supported Digest ones only (MD5 or SHA-256, no qop or
// qop=auth); an answer carrying none gives an empty list.
std::vector<DigestChallenge> challengesOf(belle_sip_response_t* response);

// The Authorization or Proxy-Authorization header answering the challenge for request with
// userid and password; the challenge's nonce count goes up by one. Null when the digest cannot
// be computed (an unknown algorithm).
belle_sip_header_t* digestAnswer(DigestChallenge& challenge, belle_sip_request_t* request, const std::string& userid,
                                 const std::string& password);

// The challenges last answered per Call-ID. A request, dialog or subscription drops its own
// when it ends; past the capacity the least recently used Call-ID goes (its next request is
// then challenged afresh, which costs one round trip and nothing else).
class DigestCache {
public:
    explicit DigestCache(std::size_t capacity = 512)
        : limit(capacity ? capacity : 1)
    {
    }
    // Replaces what is kept for callId of the realms challenges name (whichever header asked);
    // the Call-ID becomes the most recently used.
    void remember(const std::string& callId, const std::vector<DigestChallenge>& challenges);
    // What is kept for callId, null when nothing; the Call-ID becomes the most recently used.
    std::vector<DigestChallenge>* find(const std::string& callId);
    void forget(const std::string& callId);
    void clear();
    std::size_t size() const { return byCallId.size(); }
    std::size_t capacity() const { return limit; }

private:
    struct Entry {
        std::string callId;
        std::vector<DigestChallenge> challenges;
    };
    std::size_t limit;
    std::list<Entry> recent; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byCallId;
};

} // namespace stack
