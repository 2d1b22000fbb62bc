/*
 * Checks the digest functions against known values and the ciphers by round trips, mostly through
 * parameter tables. Text input is hashed or used as a key through its UTF-8 bytes, so text and
 * buffer calls must agree. Keys and vectors are brought to a length the algorithm accepts before
 * use. Failures come in two kinds: data or an algorithm that cannot be processed gives no value
 * and a status, while a key or vector of the wrong type throws.
 */
#include "core/Crypto.h"
#include "core/CryptoHashes.h"
#include "core/ProgrammingError.h"
#include "core/SecureRandom.h"
#include "support/LogCapture.h"

#include "support/QtPrinters.h"
#include <gtest/gtest.h>

using core::Crypto;
using core::CryptoHashes;

struct DigestCase {
    const char* input;
    const char* md5;
    const char* sha1;
    const char* sha256;
    // Hexadecimal without leading zeros, so it can be shorter than eight digits.
    const char* crc;
};

class DigestVectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestVectors, TextAndBufferAnswerTheKnownDigests)
{
    const DigestCase c = GetParam();
    const QString text = QString::fromUtf8(c.input);
    EXPECT_EQ(CryptoHashes::hashMD5(text), c.md5);
    EXPECT_EQ(CryptoHashes::hashSHA1(text), c.sha1);
    EXPECT_EQ(CryptoHashes::hashSHA256(text), c.sha256);
    EXPECT_EQ(CryptoHashes::hashCRC(text), c.crc);
    // Parsed as unsigned and widened to 64 bits, so a CRC with its top bit set stays positive:
    // cbf43926 is 3421780262.
    EXPECT_EQ(CryptoHashes::hashCRCAsLong(text), qint64(QString::fromLatin1(c.crc).toULongLong(nullptr, 16)));
    const QByteArray bytes = text.toUtf8();
    EXPECT_EQ(CryptoHashes::hashMD5(bytes), c.md5);
    // Only compares the two overloads; the known SHA-512 value of "abc" is checked in
    // DigestsOfNothingAreNull.
    EXPECT_EQ(CryptoHashes::hashSHA512(bytes), CryptoHashes::hashSHA512(text));
    // 512 bits are 64 bytes, written as 128 hexadecimal digits.
    EXPECT_EQ(CryptoHashes::hashSHA512(bytes).size(), 128);
}

INSTANTIATE_TEST_SUITE_P(
    Crypto, DigestVectors,
    ::testing::Values(DigestCase{"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
                                 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "352441c2"},
                      DigestCase{"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
                                 "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12",
                                 "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592", "414fa339"},
                      DigestCase{"123456789", "25f9e794323b453885f5181f1b624d0b",
                                 "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
                                 "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", "cbf43926"},
                      // CRC with a leading zero nibble: "%lx" drops it.
                      DigestCase{"\xc3\xa9", "66ddcd97cfdeabb2f6fb8a999b4bc76f",
                                 "bf15be717ac1b080b4f1c456692825891ff5073d",
                                 "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c", "e048d3e"}));

TEST(Crypto, DigestsOfNothingAreNull)
{
    // Null and merely empty input are treated alike: the text digests answer null, not the digest
    // of zero bytes. The numeric CRC has no null and answers 0.
    EXPECT_TRUE(CryptoHashes::hashMD5(QString()).isNull());
    EXPECT_TRUE(CryptoHashes::hashSHA1(QByteArray()).isNull());
    EXPECT_TRUE(CryptoHashes::hashCRC(QString("")).isNull());
    EXPECT_EQ(CryptoHashes::hashCRCAsLong(QString()), 0);
    EXPECT_EQ(CryptoHashes::hashSHA512(QString("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
              "643ce80e2a9ac94fa54ca49f");
}

TEST(Crypto, CrcContinuesFromAPreviousValue)
{
    const QByteArray all("123456789");
    // Takes "1234" from a start value of 0; the result then seeds the call for "56789". The end
    // value must equal the CRC of the whole text, cbf43926 in the table above.
    const uint32_t first = core::commoncrypto_crc32(0, all.constData(), 4);
    EXPECT_EQ(core::commoncrypto_crc32(first, all.constData() + 4, 5), 0xCBF43926u);
}

// GoogleTest finds PrintTo by the argument's type and uses it to show the parameter in its
// messages; without it the struct would appear as raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.input; }

struct KeyCase {
    int algorithm;
    int keyLength;
    int fixedLength;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "algorithm " << c.algorithm << ", key " << c.keyLength; }

class KeyLengths : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLengths, KeyIsCutOrPaddedWithZeros)
{
    const KeyCase c = GetParam();
    // Filled with a byte that is not zero, so that padding can be told from key.
    const QByteArray original(c.keyLength, 'k');
    QByteArray key = original;
    // Six bytes, so the vector too is sometimes padded and sometimes cut. It takes the length of
    // the fixed key: with CAST and a key of 2 both become 5 long, leaving "vecto".
    QByteArray iv("vector");
    Crypto::fixKeyLengths(c.algorithm, key, &iv);
    ASSERT_EQ(key.size(), c.fixedLength);
    // The bytes that fit must stay as they were, whether the key was cut or extended.
    EXPECT_EQ(key.left(qMin(c.keyLength, c.fixedLength)), original.left(qMin(c.keyLength, c.fixedLength)));
    if (c.fixedLength > c.keyLength) {
        EXPECT_EQ(key.mid(c.keyLength), QByteArray(c.fixedLength - c.keyLength, '\0'));
    }
    EXPECT_EQ(iv.size(), c.fixedLength);
    EXPECT_TRUE(iv.startsWith(QByteArray("vector").left(c.fixedLength)));
}

// AES goes up to the next of 16, 24 and 32 and cuts beyond that: 20 becomes 24, 25 becomes 32, 40
// becomes 32. CAST is held between 5 and 16, so 2 becomes 5, 20 becomes 16 and 10 stays. RC4 is
// cut at 512, and a Blowfish key of 33 is left alone.
INSTANTIATE_TEST_SUITE_P(
    Crypto, KeyLengths,
    ::testing::Values(KeyCase{Crypto::AES, 5, 16}, KeyCase{Crypto::AES, 16, 16}, KeyCase{Crypto::AES, 20, 24},
                      KeyCase{Crypto::AES, 24, 24}, KeyCase{Crypto::AES, 25, 32}, KeyCase{Crypto::AES, 40, 32},
                      KeyCase{Crypto::DES, 3, 8}, KeyCase{Crypto::TripleDES, 30, 24}, KeyCase{Crypto::CAST, 2, 5},
                      KeyCase{Crypto::CAST, 10, 10}, KeyCase{Crypto::CAST, 20, 16}, KeyCase{Crypto::RC4, 600, 512},
                      KeyCase{Crypto::RC4, 7, 7}, KeyCase{8, 3, 8}, KeyCase{Crypto::Blowfish, 33, 33}));

struct RoundTrip {
    int algorithm;
    int keyLength;
    int options;
    int plainLength;
    // Expected size after encryption, including any padding.
    int cipherLength;
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << "algorithm " << c.algorithm << ", key " << c.keyLength << ", options " << c.options << ", " << c.plainLength
        << " bytes";
}

class CipherRoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CipherRoundTrips, DecryptingGivesThePlainTextBack)
{
    const RoundTrip c = GetParam();
    const QByteArray plain = core::SecureRandom::bytes(c.plainLength);
    const QByteArray key(c.keyLength, 'K');
    int status = 1;
    // No vector is given, and decryption below passes the same key, options and null vector; a
    // difference in any of them could change the result.
    const auto encrypted
        = Crypto::dataEncryptedByAlgorithm(plain, c.algorithm, Crypto::Encrypt, key, QVariant(), c.options, &status);
    ASSERT_TRUE(encrypted) << status;
    EXPECT_EQ(status, Crypto::Success);
    EXPECT_EQ(encrypted->size(), c.cipherLength);
    EXPECT_NE(*encrypted, plain);
    const auto decrypted = Crypto::dataEncryptedByAlgorithm(*encrypted, c.algorithm, Crypto::Decrypt, key, QVariant(),
                                                            c.options, &status);
    ASSERT_TRUE(decrypted) << status;
    EXPECT_EQ(*decrypted, plain);
}

// PKCS7 padding adds at least one byte, so a plain text that fills its last block grows by a whole
// one: 16 bytes become 32 with AES, and 8 become 16 with Blowfish. A partial block is only filled
// up, as 33 to 48. Without padding the size stays: 32 with AES, where it must be a multiple of the
// block, and 21 with RC4, a stream cipher.
INSTANTIATE_TEST_SUITE_P(Crypto, CipherRoundTrips,
                         ::testing::Values(RoundTrip{Crypto::AES, 16, Crypto::PKCS7Padding, 16, 32},
                                           RoundTrip{Crypto::AES, 20, Crypto::PKCS7Padding, 5, 16},
                                           RoundTrip{Crypto::AES, 40, Crypto::PKCS7Padding | Crypto::ECBMode, 33, 48},
                                           RoundTrip{Crypto::AES, 16, 0, 32, 32},
                                           RoundTrip{Crypto::TripleDES, 24, Crypto::PKCS7Padding, 8, 16},
                                           RoundTrip{Crypto::DES, 8, Crypto::PKCS7Padding, 3, 8},
                                           RoundTrip{Crypto::CAST, 12, Crypto::PKCS7Padding, 9, 16},
                                           RoundTrip{Crypto::RC4, 16, 0, 21, 21},
                                           RoundTrip{Crypto::RC2, 16, Crypto::PKCS7Padding, 8, 16},
                                           RoundTrip{Crypto::Blowfish, 16, Crypto::PKCS7Padding, 8, 16}));

TEST(Crypto, Aes192UsesTheKeyWithZeroPadding)
{
    const QByteArray plain("sixteen bytes!!!");
    const QByteArray key20(20, 'a');
    // 20 bytes are extended to 24, so adding the four zeros by hand must give the same cipher
    // text.
    QByteArray key24 = key20 + QByteArray(4, '\0');
    EXPECT_EQ(Crypto::dataEncryptedByAlgorithm(plain, Crypto::AES, Crypto::Encrypt, key20, QVariant(), 1),
              Crypto::dataEncryptedByAlgorithm(plain, Crypto::AES, Crypto::Encrypt, key24, QVariant(), 1));
    // A text key is its UTF-8 bytes; a text vector as well.
    EXPECT_EQ(
        Crypto::dataEncryptedByAlgorithm(plain, Crypto::AES, Crypto::Encrypt, QString("secret"), QString("iv"), 1),
        Crypto::dataEncryptedByAlgorithm(plain, Crypto::AES, Crypto::Encrypt, QByteArray("secret"), QByteArray("iv"),
                                         1));
}

TEST(Crypto, ConvenienceOperationsRoundTripAndLogFailures)
{
    const QByteArray plain("sixteen bytes!!!");
    const auto aes = Crypto::encryptAES128WithKey(plain, QString("key"));
    ASSERT_TRUE(aes);
    // The text is exactly one block of 16 bytes, so padding adds a second.
    EXPECT_EQ(aes->size(), 32);
    EXPECT_EQ(Crypto::decryptAES128WithKey(*aes, QString("key")), plain);
    const auto bf = Crypto::encryptBlowfishWithKey(plain, QByteArray("key"));
    ASSERT_TRUE(bf);
    EXPECT_EQ(Crypto::decryptBlowfishWithKey(*bf, QByteArray("key")), plain);

    testing_support::LogCapture capture;
    const auto wrong = Crypto::decryptAES128WithKey(*aes, QString("other key"));
    // A wrong key nearly always leaves invalid padding, which is an error. Garbage can still end
    // in bytes that look like padding, so a result is accepted as long as it is not the plain
    // text.
    if (wrong) {
        EXPECT_NE(*wrong, plain);
    } else {
        EXPECT_EQ(
            capture.count(QString("decryptAES128WithKey failed, error:%1").arg(Crypto::DecodeError), core::LogError),
            1);
    }
    // Five bytes are not a whole AES block, so there is nothing to decrypt: no value is returned
    // and the error is logged.
    EXPECT_FALSE(Crypto::decryptAES128WithKey(QByteArray(5, 'x'), QString("key")));
    EXPECT_TRUE(capture.contains("decryptAES128WithKey failed, error:-4304", core::LogError));
}

TEST(Crypto, BadArgumentsFailWithAStatusOrAProgrammingError)
{
    int status = 0;
    // Options 0 means no padding, and five bytes do not fill a block.
    EXPECT_FALSE(Crypto::dataEncryptedByAlgorithm(QByteArray(5, 'x'), Crypto::AES, Crypto::Encrypt, QByteArray("k"),
                                                  QVariant(), 0, &status));
    EXPECT_EQ(status, Crypto::AlignmentError);
    EXPECT_FALSE(Crypto::dataEncryptedByAlgorithm(QByteArray(8, 'x'), 8, Crypto::Encrypt, QByteArray("k"), QVariant(),
                                                  1, &status));
    EXPECT_EQ(status, Crypto::ParamError);
    // An integer is neither text nor bytes. A key of such a type is a mistake in the calling code
    // and throws instead of setting a status; the same goes for the vector below.
    EXPECT_THROW(
        Crypto::dataEncryptedByAlgorithm(QByteArray(8, 'x'), Crypto::AES, Crypto::Encrypt, QVariant(42), QVariant(), 1),
        core::ProgrammingError);
    EXPECT_THROW(Crypto::dataEncryptedByAlgorithm(QByteArray(8, 'x'), Crypto::AES, Crypto::Encrypt, QByteArray("k"),
                                                  QVariant(4.5), 1),
                 core::ProgrammingError);
}
