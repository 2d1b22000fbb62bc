// The video payload fuzz targets' seeds and kept inputs (tests/media/fuzz/vp8/, h264/): each
// run of payloads goes into a decoder filter of its own, and the seeds, real frames of our
// encoders' kind, give pictures.
#include "media/VideoCodecFilters.h"
#include "media/fuzz/VideoPayloadInput.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

TEST(MediaFuzzRegressions, PayloadsOfTheVideoTargetsAreDecodedOrDropped)
{
    const std::pair<QString, MSFilterDesc*> targets[]
        = {{QStringLiteral("tests/media/fuzz/vp8"), media::vp8DecoderDesc()},
           {QStringLiteral("tests/media/fuzz/h264"), media::h264DecoderDesc()}};
    for (const auto& [folder, desc] : targets) {
        const auto seeds = testing_support::keptInputs(folder + QStringLiteral("/corpus"));
        ASSERT_FALSE(seeds.isEmpty()) << folder.toStdString();
        for (const auto& [name, bytes] : seeds) {
            media_fuzz::DecoderUnderFuzz decoder(desc);
            EXPECT_GT(decoder.feed(bytes), 0) << name.toStdString();
        }
        for (const auto& [name, bytes] : testing_support::keptInputs(folder + QStringLiteral("/regressions"))) {
            SCOPED_TRACE(name.toStdString());
            media_fuzz::DecoderUnderFuzz decoder(desc);
            (void)decoder.feed(bytes);
        }
    }
}
