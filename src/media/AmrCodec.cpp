/*
 * Wraps the AMR narrowband and wideband libraries behind one RTP payload packer and parser. The
 * codec kind picks the library for every call, and the octet-aligned parameter picks between
 * byte-padded and tightly packed payloads. encode() lets the library write a stored frame, then
 * repacks its bits behind a mode request and a table-of-contents entry; decode() rebuilds a stored
 * frame for each entry it reads. decode() and recover() share decodeStored(), and both advance the
 * same decoder state, so frames must arrive in playing order. open() has to succeed before any of
 * them.
 */
#include "media/AmrCodec.h"

#include "media/OpusCodec.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>
}

#include <array>

namespace media {

namespace {

constexpr int kNoData = 15;
constexpr int kNoRequest = 15;
// Speech bits per frame, indexed by frame type. The last entry of each table is the comfort noise
// frame, so it lies one past the highest speech mode.
constexpr std::array<int, 9> kNarrowBits = {95, 103, 118, 134, 148, 159, 204, 244, 39};
constexpr std::array<int, 10> kWideBits = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40};
// Bits per second by mode, matching the bit tables at 50 frames a second: narrowband mode 7 has
// 244 bits, and 244 * 50 = 12200.
constexpr std::array<int, 8> kNarrowRates = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr std::array<int, 9> kWideRates = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out)
        : m_out(out)
    {
    }
    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            // A zero byte is added only when the previous one is full, so the unused low bits of
            // the last byte stay zero as padding.
            if (m_bit % 8 == 0)
                m_out->push_back(0);
            if ((value >> i) & 1u)
                m_out->back() |= uint8_t(0x80u >> (m_bit % 8));
            ++m_bit;
        }
    }
    // Bits from a byte string, first bit first.
    void copy(const uint8_t* bytes, int bits)
    {
        for (int i = 0; i < bits; ++i)
            put((bytes[i / 8] >> (7 - i % 8)) & 1u, 1);
    }

private:
    std::vector<uint8_t>* m_out;
    int m_bit = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* data, int length)
        : m_data(data)
        , m_bits(length * 8)
    {
    }
    bool has(int bits) const { return m_bit + bits <= m_bits; }
    // Does no bounds check; callers must ask has() for the same number of bits first.
    unsigned get(int bits)
    {
        unsigned value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit)
            value = (value << 1) | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
        return value;
    }
    // Moves up to the next byte boundary: bit 12 becomes 16, while 16 stays 16.
    void align() { m_bit = (m_bit + 7) / 8 * 8; }

private:
    const uint8_t* m_data;
    int m_bits;
    int m_bit = 0;
};

struct Toc {
    int frameType;
    bool quality;
};

} // namespace

AmrCodec::Params AmrCodec::fromFmtp(AmrKind kind, const QByteArray& fmtp)
{
    Params p;
    for (const auto& [name, value] : parseFmtp(fmtp)) {
        if (name.compare("octet-align", Qt::CaseInsensitive) == 0) {
            p.octetAligned = value.trimmed() == "1";
        } else if (name.compare("mode-set", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& item : value.split(',')) {
                bool number = false;
                const int mode = item.trimmed().toInt(&number);
                // Keeps the highest usable mode whatever the order, so "0,2,4" yields 4 if p.mode
                // starts lower. Items that are not numbers or exceed the kind's range are skipped.
                if (number && mode >= 0 && mode <= highestMode(kind) && mode > p.mode)
                    p.mode = mode;
            }
        }
    }
    return p;
}

// Returns 0 for a no-data frame, which is valid but carries no speech bits, and -1 for a type
// without a table entry. Callers must therefore test for below zero, not for zero.
int AmrCodec::frameBits(AmrKind kind, int frameType)
{
    if (frameType == kNoData)
        return 0;
    if (kind == AmrKind::Narrowband)
        return frameType >= 0 && frameType < int(kNarrowBits.size()) ? kNarrowBits[size_t(frameType)] : -1;
    return frameType >= 0 && frameType < int(kWideBits.size()) ? kWideBits[size_t(frameType)] : -1;
}

int AmrCodec::modeBitrate(AmrKind kind, int mode)
{
    if (mode < 0 || mode > highestMode(kind))
        return 0;
    return kind == AmrKind::Narrowband ? kNarrowRates[size_t(mode)] : kWideRates[size_t(mode)];
}

AmrCodec::AmrCodec(AmrKind kind)
    : m_kind(kind)
{
}

AmrCodec::~AmrCodec() { close(); }

int AmrCodec::open(const Params& params)
{
    // Releases the handles of an earlier open(), which would otherwise leak when they are
    // overwritten.
    close();
    m_params = params;
    if (m_params.mode < 0 || m_params.mode > highestMode(m_kind))
        m_params.mode = highestMode(m_kind);
    if (m_kind == AmrKind::Narrowband) {
        // The narrowband encoder takes DTX here, once; the wideband one gets it with each encode
        // call.
        m_encoder = Encoder_Interface_init(params.dtx ? 1 : 0);
        m_decoder = Decoder_Interface_init();
    } else {
        m_encoder = E_IF_init();
        m_decoder = D_IF_init();
    }
    if (!isOpen()) {
        // One handle may exist although the other failed; close() checks each separately and frees
        // it.
        close();
        return status::kCodecFailed;
    }
    return status::kSuccess;
}

void AmrCodec::close()
{
    if (m_kind == AmrKind::Narrowband) {
        if (m_encoder)
            Encoder_Interface_exit(m_encoder);
        if (m_decoder)
            Decoder_Interface_exit(m_decoder);
    } else {
        if (m_encoder)
            E_IF_exit(m_encoder);
        if (m_decoder)
            D_IF_exit(m_decoder);
    }
    // Nulling the handles makes a second close() harmless, such as the destructor's after an
    // explicit one.
    m_encoder = nullptr;
    m_decoder = nullptr;
}

int AmrCodec::encode(const int16_t* pcm, int samples, std::vector<uint8_t>* payload)
{
    if (!pcm || !payload)
        return status::kInvalidArgument;
    if (samples != frameSamples(m_kind))
        return status::kPcmFrameLength;
    if (!isOpen())
        return status::kInvalidOperation;
    // The libraries write the storage form: a header byte with the frame type, then the bits.
    std::array<uint8_t, 64> stored{};
    const int written = m_kind == AmrKind::Narrowband
        ? Encoder_Interface_Encode(m_encoder, Mode(m_params.mode), pcm, stored.data(), 0)
        : E_IF_encode(m_encoder, m_params.mode, pcm, stored.data(), m_params.dtx ? 1 : 0);
    if (written < 1)
        return status::kCodecFailed;
    // The type is read back from the written header because with DTX the encoder may emit
    // something other than the requested mode, and the bit count must follow the actual frame.
    const int frameType = (stored[0] >> 3) & 0x0f;
    const bool quality = (stored[0] >> 2) & 1;
    const int bits = frameBits(m_kind, frameType);
    if (bits < 0)
        return status::kCodecFailed;
    // Cleared only now, so a failed call leaves the caller's payload as it was.
    payload->clear();
    if (m_params.octetAligned) {
        payload->push_back(uint8_t(kNoRequest << 4));
        payload->push_back(uint8_t((frameType << 3) | (quality ? 0x04 : 0)));
        // The bit count is rounded up to whole bytes: 244 bits take 31, giving a 33-byte payload
        // with the two header bytes.
        payload->insert(payload->end(), stored.begin() + 1, stored.begin() + 1 + (bits + 7) / 8);
    } else {
        BitWriter out(payload);
        // Packed form, without gaps: 4 request bits, 6 entry bits and the speech. Mode 7 with good
        // quality starts 0xF3, and 244 speech bits make 254 in total, or 32 bytes. The single 0
        // bit says that no further entry follows.
        out.put(kNoRequest, 4);
        out.put(0, 1);
        out.put(unsigned(frameType), 4);
        out.put(quality ? 1 : 0, 1);
        out.copy(stored.data() + 1, bits);
    }
    return status::kSuccess;
}

int AmrCodec::decode(const uint8_t* payload, int length, std::vector<int16_t>* pcm, int* frames)
{
    if (!pcm || !frames)
        return status::kInvalidArgument;
    *frames = 0;
    pcm->clear();
    if (!isOpen())
        return status::kInvalidOperation;
    if (!payload || length <= 0)
        return status::kFrameTooShort;
    BitReader in(payload, length);
    // An entry is 6 bits; the octet-aligned form pads it, like the mode request, to 8.
    const int tocBits = m_params.octetAligned ? 8 : 6;
    if (!in.has(m_params.octetAligned ? 8 : 4))
        return status::kFrameTooShort;
    in.get(m_params.octetAligned ? 8 : 4); // the peer's mode request: we keep our own mode
    std::vector<Toc> tocs;
    bool more = true;
    // All entries precede all speech data, so the whole table is collected first. The leading bit
    // of each announces another entry; a 17th is rejected.
    while (more) {
        if (!in.has(tocBits) || tocs.size() >= 16)
            return status::kBadBitstream;
        more = in.get(1) != 0;
        const int frameType = int(in.get(4));
        const bool quality = in.get(1) != 0;
        if (m_params.octetAligned)
            in.get(2);
        if (frameBits(m_kind, frameType) < 0)
            return status::kBadBitstream;
        tocs.push_back({frameType, quality});
    }
    for (const Toc& toc : tocs) {
        const int bits = frameBits(m_kind, toc.frameType);
        // Failing here leaves the frames decoded so far in pcm, with *frames counting them.
        if (!in.has(bits))
            return status::kBadBitstream;
        std::array<uint8_t, 64> stored{};
        // Rebuilds the header byte the libraries expect, with the frame type in bits 3 to 6 and
        // quality in bit 2.
        stored[0] = uint8_t((toc.frameType << 3) | (toc.quality ? 0x04 : 0));
        BitReader copy = in;
        for (int i = 0; i < bits; ++i)
            if (copy.get(1))
                stored[size_t(1 + i / 8)] |= uint8_t(0x80u >> (i % 8));
        in = copy;
        if (m_params.octetAligned)
            in.align();
        decodeStored(stored.data(), pcm);
        ++*frames;
    }
    return status::kSuccess;
}

int AmrCodec::recover(std::vector<int16_t>* pcm)
{
    if (!pcm)
        return status::kInvalidArgument;
    pcm->clear();
    if (!isOpen())
        return status::kInvalidOperation;
    // A header with the no-data type and the quality bit clear makes the decoder produce one frame
    // for a lost packet from its own state.
    const uint8_t noData[2] = {uint8_t(kNoData << 3), 0};
    decodeStored(noData, pcm);
    return status::kSuccess;
}

void AmrCodec::decodeStored(const uint8_t* stored, std::vector<int16_t>* pcm)
{
    const size_t at = pcm->size();
    // Grow before taking the write pointer, since resizing may move the buffer. Samples are
    // appended, so several frames of one payload line up in order.
    pcm->resize(at + size_t(frameSamples(m_kind)));
    if (m_kind == AmrKind::Narrowband)
        Decoder_Interface_Decode(m_decoder, stored, pcm->data() + at, 0);
    else
        D_IF_decode(m_decoder, stored, pcm->data() + at, 0);
}

} // namespace media
