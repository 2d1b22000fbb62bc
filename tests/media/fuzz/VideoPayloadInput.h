#pragma once
// One input of the video payload fuzz targets, shared with the ordinary suite's replay of the
// kept inputs: RTP payloads as a peer sends them, fed to one of our decoder filters (which
// depacketizes VP8 itself and hands H.264 to mediastreamer2's depacketizer). An input is a run
// of records: a flags byte (bit 0 the marker, bit 1 a new time stamp), a length byte, then that
// many payload bytes. The receive buffer goes on after each payload with the input's next bytes,
// as a real one holds what came before.
#include "stack/MediaEngine.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>

namespace media_fuzz {

// A decoder filter between two idle filters (which give it its queues), driven by hand: no
// ticker, so every payload is handled when process returns.
class DecoderUnderFuzz {
public:
    explicit DecoderUnderFuzz(MSFilterDesc* desc)
        : desc(desc)
    {
        source = ms_factory_create_filter_from_desc(engine.factory(), &idleDesc);
        decoder = ms_factory_create_filter_from_desc(engine.factory(), desc);
        sink = ms_factory_create_filter_from_desc(engine.factory(), &idleDesc);
        ms_filter_link(source, 0, decoder, 0);
        ms_filter_link(decoder, 0, sink, 0);
        desc->preprocess(decoder);
    }
    ~DecoderUnderFuzz()
    {
        if (desc->postprocess)
            desc->postprocess(decoder);
        ms_queue_flush(decoder->outputs[0]);
        ms_filter_unlink(source, 0, decoder, 0);
        ms_filter_unlink(decoder, 0, sink, 0);
        ms_filter_destroy(source);
        ms_filter_destroy(decoder);
        ms_filter_destroy(sink);
    }
    DecoderUnderFuzz(const DecoderUnderFuzz&) = delete;
    DecoderUnderFuzz& operator=(const DecoderUnderFuzz&) = delete;

    MSFilter* filter() const { return decoder; }
    // Queues one payload; the buffer goes on with `after` bytes past it.
    void put(const uint8_t* payload, size_t size, const uint8_t* after, size_t afterSize, uint32_t timestamp,
             bool marker)
    {
        mblk_t* m = allocb(size + afterSize, 0);
        std::copy(payload, payload + size, m->b_wptr);
        std::copy(after, after + afterSize, m->b_wptr + size);
        m->b_wptr += size;
        mblk_set_timestamp_info(m, timestamp);
        mblk_set_marker_info(m, marker ? 1 : 0);
        // The RTP sequence numbers, by which the depacketizer tells a lost packet.
        mblk_set_cseq(m, sequence++);
        ms_queue_put(decoder->inputs[0], m);
    }
    // Handles what was queued; the pictures that came out.
    int process()
    {
        desc->process(decoder);
        int pictures = 0;
        while (mblk_t* m = ms_queue_get(decoder->outputs[0])) {
            ++pictures;
            freemsg(m);
        }
        return pictures;
    }
    // The pictures that came out of the input's payloads.
    int feed(const QByteArray& input)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(input.constData());
        const qsizetype size = input.size();
        uint32_t timestamp = 3000;
        for (qsizetype at = 0; at + 2 <= size;) {
            const uint8_t flags = p[at];
            const qsizetype length = std::min<qsizetype>(p[at + 1], size - at - 2);
            at += 2;
            const qsizetype after = std::min<qsizetype>(4, size - at - length);
            if (flags & 2)
                timestamp += 3000;
            put(p + at, size_t(length), p + at + length, size_t(after), timestamp, flags & 1);
            at += length;
        }
        return process();
    }

private:
    static inline MSFilterDesc idleDesc = {MS_FILTER_PLUGIN_ID,
                                           "FuzzIdle",
                                           "",
                                           MS_FILTER_OTHER,
                                           nullptr,
                                           1,
                                           1,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           0};
    stack::MediaEngine engine;
    MSFilterDesc* desc;
    MSFilter* source = nullptr;
    MSFilter* decoder = nullptr;
    MSFilter* sink = nullptr;
    uint16_t sequence = 1;
};

} // namespace media_fuzz
