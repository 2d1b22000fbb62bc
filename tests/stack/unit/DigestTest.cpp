/*
 * Checks how digest challenges are read from a SIP response, how a request is answered from one,
 * and how a cache keeps them by string key. Helpers parse fixed message texts with belle-sip and
 * make challenges with a predictable nonce, so the tests can recompute the expected digest
 * themselves through Qt's MD5. Tests that touch belle-sip objects need the fixture's pool pushed
 * before the body runs; the cache tests work on plain challenge values.
 */
#include "stack/Authentication.h"
#include "stack/SipRef.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <string>

using stack::DigestCache;
using stack::DigestChallenge;

namespace {

// The headers go in between CSeq and Content-Length, so each must bring its own CRLF; an empty
// string still gives a well-formed 401, only without a challenge.
stack::SipRef<belle_sip_response_t> answer(const std::string& challengeHeaders)
{
    const std::string text = "SIP/2.0 401 Unauthorized\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
                             "From: <sip:alice@127.0.0.1>;tag=a\r\n"
                             "To: <sip:bob@127.0.0.1>;tag=b\r\n"
                             "Call-ID: c1\r\n"
                             "CSeq: 20 MESSAGE\r\n"
        + challengeHeaders + "Content-Length: 0\r\n\r\n";
    return stack::SipRef<belle_sip_response_t>(BELLE_SIP_RESPONSE(belle_sip_message_parse(text.c_str())));
}

stack::SipRef<belle_sip_request_t> message()
{
    // The request URI carries port 5080 while To has none. The digest covers the request URI, so
    // the expected hashes below must repeat it with the port.
    const std::string text = "MESSAGE sip:bob@127.0.0.1:5080 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
                             "From: <sip:alice@127.0.0.1>;tag=a\r\n"
                             "To: <sip:bob@127.0.0.1>\r\n"
                             "Call-ID: c1\r\n"
                             "CSeq: 21 MESSAGE\r\n"
                             "Content-Length: 0\r\n\r\n";
    return stack::SipRef<belle_sip_request_t>(BELLE_SIP_REQUEST(belle_sip_message_parse(text.c_str())));
}

// Gives lower-case hex text rather than the 16 raw bytes, because the digest formula hashes the
// hex form of its inner hashes.
std::string md5(const std::string& s)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex().toStdString();
}

// Derives the nonce from the realm, so "r" gives "n-r". The other fields keep their defaults: no
// qop and a nonce count of 0, which tests below depend on.
DigestChallenge challengeOf(const std::string& realm)
{
    DigestChallenge challenge;
    challenge.realm = realm;
    challenge.nonce = "n-" + realm;
    return challenge;
}

// Objects belle-sip makes while parsing are given back when the test ends.
class StackDigest : public ::testing::Test {
protected:
    void SetUp() override { pool = belle_sip_object_pool_push(); }
    // Runs after the test body has returned, so the SipRef locals have let go of their objects
    // before the pool goes.
    void TearDown() override { belle_sip_object_unref(pool); }
    belle_sip_object_pool_t* pool = nullptr;
};

} // namespace

TEST_F(StackDigest, ChallengesAreReadAsTheyCanBeAnswered)
{
    struct Case {
        const char* headers;
        // Expected number of usable challenges; with 0 the fields after it are not compared.
        size_t count;
        bool proxy;
        bool qopAuth;
        const char* algorithm;
    };
    // A list such as "auth-int,auth" counts as auth because one entry can be answered. An absent
    // algorithm is expected as an empty string, not filled in as MD5.
    const Case cases[] = {
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n", 1, false, true, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int,auth\"\r\n", 1, false, true, ""},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5\r\n", 1, true, false, "MD5"},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n", 1, false, false, "SHA-256"},
        // Nothing we could answer: another scheme, another algorithm, integrity protection only.
        {"WWW-Authenticate: Basic realm=\"r\"\r\n", 0, false, false, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=AKAv1-MD5\r\n", 0, false, false, ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"\r\n", 0, false, false, ""},
        {"", 0, false, false, ""},
    };
    for (const Case& c : cases) {
        auto response = answer(c.headers);
        ASSERT_TRUE(response) << c.headers;
        const auto challenges = stack::challengesOf(response.get());
        // Must stop the test on a mismatch, since the checks below index the first element.
        ASSERT_EQ(challenges.size(), c.count) << c.headers;
        if (!c.count)
            continue;
        EXPECT_EQ(challenges[0].proxy, c.proxy) << c.headers;
        EXPECT_EQ(challenges[0].qopAuth, c.qopAuth) << c.headers;
        EXPECT_EQ(challenges[0].realm, "r");
        EXPECT_EQ(challenges[0].nonce, "n");
        EXPECT_EQ(challenges[0].algorithm, c.algorithm) << c.headers;
    }
    // A proxy's and a registrar's challenge in one answer are both kept.
    auto both = answer("WWW-Authenticate: Digest realm=\"a\", nonce=\"1\"\r\n"
                       "Proxy-Authenticate: Digest realm=\"b\", nonce=\"2\"\r\n");
    EXPECT_EQ(stack::challengesOf(both.get()).size(), 2u);
}

TEST_F(StackDigest, AnswerCarriesTheDigestOfTheRequestAndCountsTheNonce)
{
    auto request = message();
    ASSERT_TRUE(request);
    for (const bool proxy : {false, true}) {
        // Made anew for each header kind, so the nonce count starts from 0 both times.
        DigestChallenge challenge = challengeOf("127.0.0.1");
        challenge.proxy = proxy;
        challenge.qopAuth = true;
        challenge.opaque = "op";
        // The same challenge is answered twice: digestAnswer raises the count kept in it, giving 1
        // and then 2 for one nonce.
        for (const int nc : {1, 2}) {
            stack::SipRef<belle_sip_header_t> header(stack::digestAnswer(challenge, request.get(), "alice", "secret"));
            ASSERT_TRUE(header);
            EXPECT_STREQ(belle_sip_header_get_name(header.get()), proxy ? "Proxy-Authorization" : "Authorization");
            auto* authorization = BELLE_SIP_HEADER_AUTHORIZATION(header.get());
            EXPECT_EQ(belle_sip_header_authorization_get_nonce_count(authorization), nc);
            EXPECT_STREQ(belle_sip_header_authorization_get_opaque(authorization), "op");
            EXPECT_STREQ(belle_sip_header_authorization_get_username(authorization), "alice");
            // The client nonce isn't known beforehand, so it is read back from the header and fed
            // into the expected hash.
            const char* cnonce = belle_sip_header_authorization_get_cnonce(authorization);
            ASSERT_TRUE(cnonce);
            // Eight hex digits and the terminating null: a count of 1 is hashed as "00000001",
            // leading zeros included.
            char ncText[9];
            std::snprintf(ncText, sizeof ncText, "%08x", nc);
            const std::string expected = md5(md5("alice:127.0.0.1:secret") + ":n-127.0.0.1:" + ncText + ":" + cnonce
                                             + ":auth:" + md5("MESSAGE:sip:bob@127.0.0.1:5080"));
            EXPECT_EQ(belle_sip_header_authorization_get_response(authorization), expected);
        }
        EXPECT_EQ(challenge.nonceCount, 2u);
    }
    // Without qop: the plain RFC 2069 digest.
    DigestChallenge plain = challengeOf("r");
    stack::SipRef<belle_sip_header_t> header(stack::digestAnswer(plain, request.get(), "alice", "secret"));
    ASSERT_TRUE(header);
    // Count, client nonce and qop all drop out of the hash, leaving user hash, nonce "n-r" and
    // request hash.
    EXPECT_EQ(belle_sip_header_authorization_get_response(BELLE_SIP_HEADER_AUTHORIZATION(header.get())),
              md5(md5("alice:r:secret") + ":n-r:" + md5("MESSAGE:sip:bob@127.0.0.1:5080")));
}

TEST_F(StackDigest, CacheKeepsAtMostItsCapacityAndDropsTheLeastRecentlyUsed)
{
    DigestCache cache(3);
    // Each key is new, so with room for three only call-9997, call-9998 and call-9999 remain.
    for (int i = 0; i < 10000; ++i)
        cache.remember("call-" + std::to_string(i), {challengeOf("r")});
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.find("call-9996"));
    ASSERT_TRUE(cache.find("call-9997")); // now the most recently used
    // The lookup just above moved call-9997 ahead, which leaves call-9998 as the oldest and the
    // one to give way.
    cache.remember("new", {challengeOf("r")});
    EXPECT_TRUE(cache.find("call-9997"));
    EXPECT_FALSE(cache.find("call-9998"));
    EXPECT_TRUE(cache.find("call-9999"));
    cache.forget("call-9999");
    // Forgetting an absent key changes nothing: of new, call-9997 and call-9999 only the last has
    // gone, hence a size of 2.
    cache.forget("unknown");
    EXPECT_EQ(cache.size(), 2u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(StackDigest, CacheReplacesTheChallengeOfARealmAndKeepsTheOthers)
{
    DigestCache cache;
    DigestChallenge counted = challengeOf("registrar");
    // Any non-zero count would do; it shows later that the replacement doesn't inherit it.
    counted.nonceCount = 7;
    DigestChallenge proxy = challengeOf("proxy");
    proxy.proxy = true;
    cache.remember("c", {counted, proxy});
    DigestChallenge fresh = challengeOf("registrar");
    fresh.nonce = "new";
    // Only the registrar's challenge is given, yet the proxy's must survive: the list is merged by
    // realm, and the replacement keeps its position at index 0.
    cache.remember("c", {fresh});
    const auto* kept = cache.find("c");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].nonce, "new");
    EXPECT_EQ((*kept)[0].nonceCount, 0u); // a new nonce counts from one again
    EXPECT_EQ((*kept)[1].realm, "proxy");
    EXPECT_TRUE((*kept)[1].proxy);
    // A 401 in the realm a 407 asked for before takes its place.
    DigestChallenge registrar = challengeOf("proxy");
    // The realm alone decides what is replaced, not the proxy flag, so the list stays at two and
    // entry 1 turns from proxy to non-proxy.
    cache.remember("c", {registrar});
    ASSERT_EQ(cache.find("c")->size(), 2u);
    EXPECT_FALSE((*cache.find("c"))[1].proxy);
}
