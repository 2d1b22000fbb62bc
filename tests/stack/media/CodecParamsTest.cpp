// Per-codec parameters in the SDP and on the stream, and a codec of our own registered after the
// endpoint exists, offered and carrying a call.
#include "CallEvents.h"
#include "common/AudioProbe.h"

#include "stack/MediaEngine.h"

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msqueue.h>

#include <QRegularExpression>

#include <atomic>
#include <mutex>

using namespace stack;
using namespace stack_test;

namespace {

// What our pass-through codec's encoder was told.
struct EncoderSeen {
    // The mutex guards fmtp alone, which addFmtp extends and the call test reads. The bitrate is
    // atomic and is used without the lock.
    std::mutex mutex;
    QByteArray fmtp;
    std::atomic<int> bitrate{0};
};
// One record for the whole process, built on first use. The encoders of both phones write into it,
// so a check on it cannot tell which phone a value came from.
EncoderSeen& encoderSeen()
{
    static EncoderSeen seen;
    return seen;
}

// 16-bit samples at 8000 Hz as they are, one packet per tick.
void encoderInit(MSFilter* f) { f->data = new uint32_t(0); }
// Frees the timestamp counter encoderInit allocated. Each encoder instance has its own, so the two
// directions of a call count separately.
void encoderUninit(MSFilter* f) { delete static_cast<uint32_t*>(f->data); }
// Empties the input queue on each run and passes the same blocks on, so a block taken here belongs
// to the output queue afterwards and must not be freed.
void encoderProcess(MSFilter* f)
{
    auto* timestamp = static_cast<uint32_t*>(f->data);
    while (mblk_t* m = ms_queue_get(f->inputs[0])) {
        // The stamp is set before the counter advances, so a packet carries the time of its first
        // sample. Samples are two bytes wide: two blocks of 320 bytes are stamped 0 and 160, and
        // the next one 320.
        mblk_set_timestamp_info(m, *timestamp);
        *timestamp += uint32_t(msgdsize(m) / 2);
        ms_queue_put(f->outputs[0], m);
    }
}
// The payload already is 16-bit samples, so decoding is handing the blocks over unchanged.
void decoderProcess(MSFilter* f)
{
    while (mblk_t* m = ms_queue_get(f->inputs[0]))
        ms_queue_put(f->outputs[0], m);
}
int getRate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 8000;
    return 0;
}
int getChannels(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = 1;
    return 0;
}
// Reports success and drops the value. Setting another rate or channel count therefore does not
// fail, yet getRate and getChannels go on answering 8000 and 1.
int accept(MSFilter*, void*) { return 0; }
int addFmtp(MSFilter*, void* arg)
{
    std::lock_guard lock(encoderSeen().mutex);
    // Appends instead of replacing, because both encoders may report here and one may do so more
    // than once. The '|' keeps the pieces apart: "mode=test" told twice reads
    // "mode=test|mode=test|".
    encoderSeen().fmtp += QByteArray(static_cast<const char*>(arg)) + '|';
    return 0;
}
int setBitrate(MSFilter*, void* arg)
{
    // The last writer wins. That does no harm in the call test, where both phones are given the
    // same bitrate.
    encoderSeen().bitrate = *static_cast<int*>(arg);
    return 0;
}
int getBitrate(MSFilter*, void* arg)
{
    *static_cast<int*>(arg) = encoderSeen().bitrate;
    return 0;
}

// The entry with id 0 ends the table; the method lookup runs until it meets it, so new methods go
// before it.
MSFilterMethod encoderMethods[] = {{MS_FILTER_GET_SAMPLE_RATE, getRate},   {MS_FILTER_SET_SAMPLE_RATE, accept},
                                   {MS_FILTER_GET_NCHANNELS, getChannels}, {MS_FILTER_SET_NCHANNELS, accept},
                                   {MS_FILTER_ADD_FMTP, addFmtp},          {MS_FILTER_SET_BITRATE, setBitrate},
                                   {MS_FILTER_GET_BITRATE, getBitrate},    {0, nullptr}};
// MS_FILTER_ADD_FMTP goes to accept here, not to addFmtp, so that encoderSeen holds only what
// encoders were told.
MSFilterMethod decoderMethods[] = {{MS_FILTER_GET_SAMPLE_RATE, getRate},   {MS_FILTER_SET_SAMPLE_RATE, accept},
                                   {MS_FILTER_GET_NCHANNELS, getChannels}, {MS_FILTER_SET_NCHANNELS, accept},
                                   {MS_FILTER_ADD_FMTP, accept},           {0, nullptr}};

// The format name has to match the name in kPassThrough, as it does in the decoder below. The null
// entries around encoderProcess are the preprocess and postprocess hooks, which this filter does
// without.
MSFilterDesc passEncoder = {MS_FILTER_PLUGIN_ID,
                            "TestPcm16Enc",
                            "pass-through test encoder",
                            MS_FILTER_ENCODER,
                            "X-PCM16",
                            1,
                            1,
                            encoderInit,
                            nullptr,
                            encoderProcess,
                            nullptr,
                            encoderUninit,
                            encoderMethods,
                            0};
// No init or uninit: the decoder keeps no state between runs.
MSFilterDesc passDecoder = {MS_FILTER_PLUGIN_ID,
                            "TestPcm16Dec",
                            "pass-through test decoder",
                            MS_FILTER_DECODER,
                            "X-PCM16",
                            1,
                            1,
                            nullptr,
                            nullptr,
                            decoderProcess,
                            nullptr,
                            nullptr,
                            decoderMethods,
                            0};

// Payload type 96 is in the dynamic range and is what the rtpmap check in the call test expects.
const CodecSpec kPassThrough{QStringLiteral("X-PCM16"), 8000, 1, 96, QString(), 8000};

class CodecParamsTest : public PhoneSuite {
protected:
    // Phones share the fixture's engine, so a codec registered there is there for both of them.
    std::unique_ptr<Phone> phone(const QString& user, int frequency, const QString& codec)
    {
        return std::make_unique<Phone>(*engine, dir.path(), frequency, makeEndpoint(), account(user, {}, {}), codec);
    }
    // Reads the offer as the callee received it, not as the caller meant it. The callee must have
    // had its incoming call before this is used.
    static QByteArray offerOf(const Phone& callee)
    {
        return callee.events.info(callee.events.firstIncoming()).remoteOffer;
    }
    // Each phone knows the call by its own id, so both ids are needed. The second wait is skipped
    // when the first one fails.
    static void hangUp(Phone& a, int call, Phone& b, int other)
    {
        EXPECT_EQ(a.endpoint->hangupCall(call), Status::Success);
        EXPECT_TRUE(a.events.waitReached(call, CallState::Disconnected)
                    && b.events.waitReached(other, CallState::Disconnected));
    }
};

TEST_F(CodecParamsTest, ParametersReachTheOfferAndTheStream)
{
    auto alice = phone(QStringLiteral("alice"), 440, QStringLiteral("opus"));
    auto bob = phone(QStringLiteral("bob"), 1000, QStringLiteral("opus"));
    CodecParams params;
    params.fmtp = QStringLiteral("useinbandfec=1;maxplaybackrate=16000");
    params.ptime = 40;
    params.bitrate = 24000;
    params.vad = true;
    // Set under "OPUS" and read back under "opus": the codec id is matched without regard to case.
    // A codec nothing was set for returns default parameters.
    alice->endpoint->setCodecParams(QStringLiteral("OPUS/48000/1"), params);
    EXPECT_EQ(alice->endpoint->codecParams(QStringLiteral("opus/48000/1")), params);
    EXPECT_EQ(alice->endpoint->codecParams(QStringLiteral("PCMU/8000/1")), CodecParams());

    auto [a, b] = answeredCall(*alice, *bob);
    const QByteArray offer = offerOf(*bob);
    EXPECT_TRUE(offer.contains("a=fmtp:120 useinbandfec=1;maxplaybackrate=16000\r\n")) << offer.toStdString();
    EXPECT_TRUE(offer.contains("a=ptime:40\r\n")) << offer.toStdString();
    // At 40 ms a packet, one second brings about 25 packets, so asking for more than 10 leaves
    // room for a slow start.
    runFor(1000, {});
    const CallStatistics st = alice->endpoint->callStatistics(a);
    EXPECT_EQ(st.codec, QStringLiteral("opus"));
    // Our ptime is what we ask the peer to send: bob packs 40 ms.
    const CallStatistics bobStats = bob->endpoint->callStatistics(b);
    EXPECT_EQ(bobStats.ptime, 40);
    EXPECT_GT(st.rxPackets, 10u);
    EXPECT_GT(st.encoderBitrate, 0);
    EXPECT_LE(st.encoderBitrate, 24000);
    // Bob keeps his defaults: his encoder runs at the layer's opus rate.
    EXPECT_GT(bobStats.encoderBitrate, 24000);
    hangUp(*alice, a, *bob, b);
}

TEST(MediaEngineCodecTable, ARegisteredCodecNeverSharesAPayloadTypeWithAnother)
{
    MediaEngine engine;
    // speex has 97 and telephone-event 101: each newcomer asking for one of them moves to a free
    // dynamic type; a static type of another codec keeps the newcomer out.
    engine.registerCodec({QStringLiteral("X-A"), 8000, 1, 97, QString(), 8000}, nullptr, nullptr);
    engine.registerCodec({QStringLiteral("X-B"), 8000, 1, 101, QString(), 8000}, nullptr, nullptr);
    // Payload type 0 is the static type of PCMU, so X-C gets no entry at all instead of being
    // moved.
    engine.registerCodec({QStringLiteral("X-C"), 8000, 1, 0, QString(), 8000}, nullptr, nullptr);
    // The codec itself again keeps its own type.
    engine.registerCodec({QStringLiteral("speex"), 8000, 1, 97, QStringLiteral("vbr=on"), 8000}, nullptr, nullptr);

    const QList<CodecSpec> table = engine.codecTable();
    QList<int> types;
    QStringList names;
    for (const CodecSpec& c : table) {
        types.append(c.payloadType);
        names.append(c.name);
    }
    EXPECT_TRUE(names.contains("X-A") && names.contains("X-B")) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains("X-C"));
    // Registering speex a second time must not leave two entries behind.
    EXPECT_EQ(names.count("speex"), 1);
    for (const int pt : types) {
        EXPECT_EQ(types.count(pt), 1) << pt;
        // Uniqueness within the table would not reveal a clash with telephone-event, so 101 is
        // ruled out by itself.
        EXPECT_NE(pt, 101);
    }
}

TEST_F(CodecParamsTest, CodecRegisteredLaterIsOfferedAndCarriesACall)
{
    auto alice = phone(QStringLiteral("alice"), 440, QStringLiteral("PCMU"));
    auto bob = phone(QStringLiteral("bob"), 1000, QStringLiteral("PCMU"));
    // Both phones already exist here, and that order is the point of the test: registration has to
    // reach endpoints created before it.
    engine->registerCodec(kPassThrough, &passEncoder, &passDecoder);
    EXPECT_TRUE(engine->supports(kPassThrough));
    EXPECT_TRUE(engine->codecTable().contains(kPassThrough));
    // The built-in codecs keep their places at the head of the table, and the newcomer comes after
    // them.
    EXPECT_EQ(engine->codecTable().mid(0, defaultAudioCodecs().size()), defaultAudioCodecs());

    // The whole table is offered by default, the new codec with it.
    alice->endpoint->resetAudioCodecs();
    CallConfig config;
    config.to = bob->uri();
    int a = -1;
    // This first call only serves to look at the offer. Bob never answers it, and it is gone
    // before the codec lists change for the second one.
    ASSERT_EQ(alice->endpoint->makeCall(config, &a), Status::Success);
    ASSERT_TRUE(bob->events.waitIncoming());
    EXPECT_TRUE(offerOf(*bob).contains("a=rtpmap:96 X-PCM16/8000\r\n")) << offerOf(*bob).toStdString();
    ASSERT_EQ(alice->endpoint->hangupCall(a), Status::Success);
    ASSERT_TRUE(alice->events.waitReached(a, CallState::Disconnected));

    CodecParams params;
    params.encoderFmtp = QStringLiteral("mode=test");
    // 8000 samples of 16 bits in one channel make 128000 bits per second, the true rate of the
    // pass-through codec.
    params.bitrate = 128000;
    for (auto* p : {alice.get(), bob.get()}) {
        // X-PCM16 comes first and a built-in codec second, so the codec check below shows that the
        // newcomer was really chosen.
        p->endpoint->setAudioCodecs({kPassThrough, defaultAudioCodecs().at(2)});
        p->endpoint->setCodecParams(kPassThrough.id(), params);
    }
    auto [a2, b2] = answeredCall(*alice, *bob);
    runFor(1500, {});
    CallInfo info;
    ASSERT_TRUE(alice->endpoint->callInfo(a2, &info));
    EXPECT_EQ(info.codec, QStringLiteral("X-PCM16"));
    EXPECT_EQ(encoderSeen().bitrate.load(), 128000);
    {
        // The lock ends with this block, so the hangup does not run while holding a mutex that
        // addFmtp takes too.
        std::lock_guard lock(encoderSeen().mutex);
        EXPECT_TRUE(encoderSeen().fmtp.contains("mode=test")) << encoderSeen().fmtp.toStdString();
    }
    hangUp(*alice, a2, *bob, b2);
    expectBothTones(*alice, *bob);
}

} // namespace
