// Our decoder filters in a running mediastreamer2 graph: packets in, PCM out, and concealment
// for the packets that never came.
#include "media/CodecFilters.h"
#include "media/G729Codec.h"
#include "media/OpusCodec.h"
#include "stack/MediaEngine.h"

#include "Tone.h"
#include "common/AudioProbe.h"

#include <gtest/gtest.h>

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Hands out one packet every other tick (20 ms); a missing one is a packet lost on the way.
struct Feed {
    // The index is the packet's place in the stream and pairs with the same index in timestamps,
    // so a lost packet keeps its entry as nullopt and still uses up its two ticks.
    std::vector<std::optional<std::vector<uint8_t>>> packets;
    std::vector<unsigned> timestamps;
    // Counts calls of feedProcess, not packets, and goes on counting after the last packet.
    size_t tick = 0;
};

// What reached the end of the graph.
struct Heard {
    // sinkProcess fills the fields below on the ticker's thread while the test polls them, so both
    // sides lock until the graph is detached.
    std::mutex mutex;
    std::vector<int16_t> samples;
    int concealedBlocks = 0;
    int blocks = 0;
};

// Ticks 0, 2 and 4 give packets 0, 1 and 2. Odd ticks, a nullopt entry and ticks past the end put
// nothing on the output, which is how the decoder gets to see a gap.
void feedProcess(MSFilter* f)
{
    auto* feed = static_cast<Feed*>(f->data);
    const size_t tick = feed->tick++;
    if (tick % 2 != 0 || tick / 2 >= feed->packets.size())
        return;
    const auto& packet = feed->packets[tick / 2];
    if (!packet)
        return;
    mblk_t* m = allocb(packet->size(), 0);
    std::copy(packet->begin(), packet->end(), m->b_wptr);
    // allocb returns an empty block with both pointers at its start. Without this step the decoder
    // would see a packet of no bytes.
    m->b_wptr += packet->size();
    mblk_set_timestamp_info(m, feed->timestamps[tick / 2]);
    // The queue takes the block over, so it is not freed here.
    ms_queue_put(f->outputs[0], m);
}

void sinkProcess(MSFilter* f)
{
    auto* heard = static_cast<Heard*>(f->data);
    std::lock_guard lock(heard->mutex);
    // A tick may bring several blocks or none; the loop runs until the queue gives null, so
    // nothing is left over for a later tick.
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        const auto* begin = reinterpret_cast<const int16_t*>(m->b_rptr);
        // The pointers count bytes and the vector counts samples, hence the halving: 160 bytes are
        // 80 samples.
        heard->samples.insert(heard->samples.end(), begin, begin + (m->b_wptr - m->b_rptr) / 2);
        heard->concealedBlocks += mblk_get_plc_flag(m) ? 1 : 0;
        ++heard->blocks;
        freemsg(m);
    }
}

// No inputs and one output, with only the process callback set. There is no init or uninit, so the
// test itself sets data and the filter never frees it.
MSFilterDesc feedDesc
    = {MS_FILTER_PLUGIN_ID, "TestPacketFeed", "",      MS_FILTER_OTHER, nullptr, 0, 1, nullptr, nullptr,
       feedProcess,         nullptr,          nullptr, nullptr,         0};
MSFilterDesc sinkDesc = {MS_FILTER_PLUGIN_ID, "TestPcmSink", "",      MS_FILTER_OTHER, nullptr, 1, 0, nullptr, nullptr,
                         sinkProcess,         nullptr,       nullptr, nullptr,         0};

// Each test has encoders of its own: none outlives the log.
struct Encoders {
    Encoders()
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(g729.open({}), media::status::kSuccess);
        EXPECT_EQ(opus.open(media::OpusCodec::defaults()), media::status::kSuccess);
    }
    media::G729Codec g729;
    media::OpusCodec opus;
};

std::vector<uint8_t> g729Packet(Encoders& e, const int16_t* pcm, unsigned ts)
{
    // 320 bytes of PCM are 160 samples, 20 ms at 8000 Hz. They code to two frames of 10 bytes,
    // which fill the buffer exactly.
    std::vector<uint8_t> out(20);
    media::CodedFrame coded;
    EXPECT_EQ(e.g729.encode(pcm, 320, ts, out.data(), 20, &coded), media::status::kSuccess);
    return out;
}

std::vector<uint8_t> opusPacket(Encoders& e, const int16_t* pcm, unsigned ts)
{
    std::vector<uint8_t> out(1500);
    media::CodedFrame coded;
    // The length is in bytes: 960 samples of 48000 Hz mono make 1920. The coded size varies, so
    // the buffer starts large and is cut to what was written.
    EXPECT_EQ(e.opus.encode(pcm, 1920, ts, out.data(), int(out.size()), &coded), media::status::kSuccess);
    out.resize(size_t(coded.size));
    return out;
}

struct GraphCase {
    const char* name;
    MSFilterDesc* (*decoder)();
    int rate;
    // 20 ms of PCM into one packet.
    std::vector<uint8_t> (*encode)(Encoders&, const int16_t*, unsigned);
};

class DecoderGraph : public testing::TestWithParam<GraphCase> {};

TEST_P(DecoderGraph, DecodesWhatCameAndConcealsTheGap)
{
    const GraphCase& c = GetParam();
    // Samples in 20 ms: 160 at 8000 Hz and 960 at 48000 Hz.
    const int frame = c.rate / 50;
    const auto pcm = media_test::tone(frame * 40, 440, c.rate);
    Encoders encoders;
    Feed feed;
    for (int i = 0; i < 40; ++i) {
        // Timestamps run on through the gap. At 8000 Hz packet 19 carries 3040 and the next to
        // arrive, packet 25, carries 4000.
        const unsigned ts = unsigned(i * frame);
        feed.timestamps.push_back(ts);
        // 100 ms lost in the middle.
        if (i >= 20 && i < 25)
            feed.packets.emplace_back(std::nullopt);
        else
            feed.packets.emplace_back(c.encode(encoders, pcm.data() + i * frame, ts));
    }
    Heard heard;
    stack::MediaEngine engine;
    MSFilter* source = ms_factory_create_filter_from_desc(engine.factory(), &feedDesc);
    MSFilter* decoder = ms_factory_create_filter_from_desc(engine.factory(), c.decoder());
    MSFilter* sink = ms_factory_create_filter_from_desc(engine.factory(), &sinkDesc);
    // Both pointers must be set before the ticker is attached, since the process callbacks use
    // them without a null check.
    source->data = &feed;
    sink->data = &heard;
    ms_filter_link(source, 0, decoder, 0);
    ms_filter_link(decoder, 0, sink, 0);
    MSTicker* ticker = ms_ticker_new();
    ms_ticker_attach(ticker, source);
    // Only 35 packets are fed but 40 frames of PCM are awaited, so the wait succeeds only if the
    // decoder also puts out sound for which no packet came.
    EXPECT_TRUE(stack_test::waitUntil(
        [&] {
            std::lock_guard lock(heard.mutex);
            return heard.samples.size() >= size_t(frame * 40);
        },
        10000));
    // Detaching comes first: after it no process callback runs, so the links can be cut and heard
    // can be read without its lock.
    ms_ticker_detach(ticker, source);
    ms_ticker_destroy(ticker);
    ms_filter_unlink(source, 0, decoder, 0);
    ms_filter_unlink(decoder, 0, sink, 0);
    source->data = nullptr;
    sink->data = nullptr;
    ms_filter_destroy(source);
    ms_filter_destroy(decoder);
    ms_filter_destroy(sink);

    EXPECT_GT(heard.concealedBlocks, 0);
    // The gap is 5 frames of 40, an eighth of the stream. The limit of a quarter leaves some slack
    // but fails a decoder that conceals where packets did arrive.
    EXPECT_LT(heard.concealedBlocks, heard.blocks / 4);
    // Measured from frame 2 on, past the codec's start, and finished before the gap at frame 20,
    // so concealed sound does not count.
    EXPECT_GT(stack_test::toneAmplitude(heard.samples, c.rate, 440, size_t(frame * 2), size_t(frame * 10)), 2000.0);
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderGraph,
                         testing::Values(GraphCase{"G729", media::g729DecoderDesc, 8000, g729Packet},
                                         GraphCase{"opus", media::opusDecoderDesc, 48000, opusPacket}),
                         [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

} // namespace
