// Our codec filters in a media engine: the table entries, the filters chosen for their MIME
// types, and instances that leave nothing behind.
#include "media/CodecFilters.h"
#include "media/G729Codec.h"
#include "media/MediaBoot.h"
#include "media/OpusCodec.h"
#include "stack/MediaEngine.h"

#include <gtest/gtest.h>

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

#include <algorithm>

namespace {

// A name that is not in the table gives a default CodecSpec, whose payload type of -1 the tests
// below take as "not registered". The table is kept in a local so that begin and end belong to the
// same list.
stack::CodecSpec inTable(const stack::MediaEngine& engine, const char* name)
{
    const QList<stack::CodecSpec> table = engine.codecTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const stack::CodecSpec& c) { return c.name == name; });
    return it == table.end() ? stack::CodecSpec{} : *it;
}

// The filter the factory picks for the MIME type.
QString filterName(stack::MediaEngine& engine, const char* mime, bool encoder)
{
    // The factory's choice shows only in an instance, so one is created just to read its name. The
    // name is copied before the filter is destroyed, and no filter at all gives an empty string.
    MSFilter* f = encoder ? ms_factory_create_encoder(engine.factory(), mime)
                          : ms_factory_create_decoder(engine.factory(), mime);
    const QString name = f ? QString::fromLatin1(f->desc->name) : QString();
    if (f)
        ms_filter_destroy(f);
    return name;
}

QString encoderName(stack::MediaEngine& engine, const char* mime) { return filterName(engine, mime, true); }
QString decoderName(stack::MediaEngine& engine, const char* mime) { return filterName(engine, mime, false); }

TEST(CodecRegistration, EveryNewEngineCarriesOurFiltersUntilUninstalled)
{
    // Must come before the engine is built, as the filters are added to engines when they are
    // created. The inner block ends that engine before uninstall.
    media::MediaBoot::install();
    {
        stack::MediaEngine engine;
        const stack::CodecSpec g729 = inTable(engine, "G729");
        // 18 is the static RTP payload type of G.729; Opus and AMR have none and get dynamic ones.
        EXPECT_EQ(g729.payloadType, 18);
        EXPECT_EQ(g729.fmtp, "annexb=no");
        const stack::CodecSpec opus = inTable(engine, "opus");
        EXPECT_EQ(opus.payloadType, 120);
        EXPECT_EQ(opus.rtpClockRate, 48000);
        EXPECT_EQ(opus.fmtp, "stereo=0");
        // The id is made of name, RTP clock rate and channel count.
        EXPECT_EQ(opus.id(), "opus/48000/1");
        EXPECT_EQ(encoderName(engine, "G729"), "SoftphoneG729Enc");
        EXPECT_EQ(decoderName(engine, "G729"), "SoftphoneG729Dec");
        EXPECT_EQ(encoderName(engine, "opus"), "SoftphoneOpusEnc");
        EXPECT_EQ(decoderName(engine, "opus"), "SoftphoneOpusDec");
        EXPECT_EQ(encoderName(engine, "AMR"), "SoftphoneAmrNbEnc");
        EXPECT_EQ(decoderName(engine, "AMR-WB"), "SoftphoneAmrWbDec");
        EXPECT_EQ(inTable(engine, "AMR").payloadType, 98);
        EXPECT_EQ(inTable(engine, "AMR-WB").payloadType, 99);
        // The stack's other codecs stay its own.
        EXPECT_FALSE(encoderName(engine, "PCMU").startsWith("Softphone"));
    }
    media::MediaBoot::uninstall();
    stack::MediaEngine plain;
    // Not equal is enough: an engine created after uninstall may have another G.729 encoder or
    // none, in which case the name is empty.
    EXPECT_NE(encoderName(plain, "G729"), "SoftphoneG729Enc");
}

TEST(CodecRegistration, OursGoInInTheirOrderAndTheFirstRefusedEndsTheRegistration)
{
    {
        stack::MediaEngine engine;
        // Registers directly on this engine, without MediaBoot, so the order seen below comes from
        // this one call.
        ASSERT_TRUE(media::registerInOrder(engine, media::audioCodecRegistrations()));
        QStringList ours;
        for (const stack::CodecSpec& c : engine.codecTable())
            if (c.name.startsWith("AMR") || c.name == "G729" || c.name == "opus")
                ours.append(c.id());
        // G.729 and Opus keep the places of the stack's own entries; AMR joins after them.
        EXPECT_EQ(ours, (QStringList{"opus/48000/1", "G729/8000/1", "AMR/8000/1", "AMR-WB/16000/1"}));
    }
    // The second takes PCMU's static payload type: it and everything after it stay out.
    stack::MediaEngine engine;
    // The null descriptors make table entries without filters, which is enough to test the order.
    // The last row is a valid codec, so its absence can be blamed on the refusal before it.
    const QList<media::CodecRegistration> rows{
        {{QStringLiteral("X-FIRST"), 8000, 1, 97, QString(), 8000}, nullptr, nullptr},
        {{QStringLiteral("X-REFUSED"), 8000, 1, 0, QString(), 8000}, nullptr, nullptr},
        {media::amrWbSpec(), media::amrWbEncoderDesc(), media::amrWbDecoderDesc()},
    };
    EXPECT_FALSE(media::registerInOrder(engine, rows));
    // The row asks for 97, but the check accepts any dynamic type, since the engine may move an
    // entry to a free one.
    EXPECT_GE(inTable(engine, "X-FIRST").payloadType, 96) << "registered, on a free dynamic type";
    EXPECT_EQ(inTable(engine, "X-REFUSED").payloadType, -1);
    EXPECT_EQ(inTable(engine, "AMR-WB").payloadType, -1);
    EXPECT_NE(encoderName(engine, "AMR-WB"), "SoftphoneAmrWbEnc") << "a codec left out leaves no filter";
}

TEST(CodecRegistration, ManyInstancesLeaveNothingBehind)
{
    // LeakSanitizer checks at exit that every instance's state went with it.
    media::MediaBoot::install();
    stack::MediaEngine engine;
    // A round makes an encoder and a decoder for four types, so 200 rounds create and destroy 1600
    // filters on one engine.
    for (int i = 0; i < 200; ++i) {
        for (const char* mime : {"G729", "opus", "AMR", "AMR-WB"}) {
            MSFilter* enc = ms_factory_create_encoder(engine.factory(), mime);
            MSFilter* dec = ms_factory_create_decoder(engine.factory(), mime);
            ASSERT_TRUE(enc && dec);
            // The same parameters go to all four encoders, so they also have to cope with ones
            // meant for another codec. The cast is needed because the method takes a plain void
            // pointer.
            ms_filter_call_method(enc, MS_FILTER_ADD_FMTP, const_cast<char*>("useinbandfec=1;ptime=40"));
            ms_filter_destroy(enc);
            ms_filter_destroy(dec);
        }
        media::G729Codec g729;
        ASSERT_EQ(g729.open({}), media::status::kSuccess);
        // Opening twice without closing in between: the second open must let go of the state from
        // the first, and the destructor of the second, or the leak check finds it.
        ASSERT_EQ(g729.open({}), media::status::kSuccess);
        media::OpusCodec opus;
        ASSERT_EQ(opus.open(media::OpusCodec::defaults()), media::status::kSuccess);
        ASSERT_EQ(opus.open(media::OpusCodec::defaults()), media::status::kSuccess);
    }
    media::MediaBoot::uninstall();
}

} // namespace
