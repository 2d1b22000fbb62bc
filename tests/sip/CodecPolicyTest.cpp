// The codec policy: which codecs a call offers, and in which order, for a network type; the video
// quality rows and the H.264 size table.
#include "sip/CodecPolicy.h"
#include "LogLines.h"
#include "common/StackFixture.h"
#include "support/QtPrinters.h"

#include "media/MediaBoot.h"
#include "platform/UserDefaults.h"
#include "stack/AudioBridge.h"
#include "stack/MediaEngine.h"

#include <gtest/gtest.h>

using sip::CodecPolicy;

namespace {

// The policy keys of one network type ("wifiCodecs" / "cellCodecs") and its audio order list.
void setPolicy(const QString& prefix, const QVariantMap& switches, const QStringList& audioOrder)
{
    auto& defaults = platform::UserDefaults::standard();
    // The prefix ends in a dot, which the settings key lacks: "wifiCodecs." gives "wifiCodecs".
    // The entries of the order list keep the full prefix, as in "wifiCodecs.enableG711u".
    const QString head = prefix.chopped(1);
    defaults.setObject(head, switches);
    // The existing order is read first and just this network's entry replaced, so a Wi-Fi and a
    // cellular policy can be set one after the other in the same test.
    QVariantMap order = defaults.dictionary("codecsOrder");
    QStringList entries;
    for (const QString& key : audioOrder)
        entries.append(prefix + key);
    order[head] = QVariantMap{{"audio", entries.join(',')}};
    defaults.setObject("codecsOrder", order);
}

class CodecPolicyTest : public testing::Test {
protected:
    void TearDown() override
    {
        // The store is process-wide, so each key a test here writes has to be in this list.
        // Otherwise a policy would still be in force in the next test.
        for (const char* key :
             {"wifiCodecs", "cellCodecs", "codecsOrder", "videoQuality", "forceH264PacketizationModeInSDP"})
            platform::UserDefaults::standard().removeObject(key);
    }
};

// Wi-Fi: PCMU first in the list, Opus last in it but with the explicit priority 2, G722 third,
// GSM listed but switched off, iLBC switched on although the stack has none.
void wifiPolicy()
{
    setPolicy(CodecPolicy::wifiPrefix,
              {{"enableG711u", true},
               {"enableG722", true},
               {"enableGSM", false},
               {"enableOPUS", true},
               {"enableOPUS_priority", 2},
               {"enableILBC", true},
               {"enableILBC_priority", 1},
               {"enableSPEEX", true}},
              {"enableG711u", "enableGSM", "enableG722", "enableOPUS"});
}

// Cellular: G.729 then PCMU by the order list alone.
void cellPolicy()
{
    setPolicy(CodecPolicy::cellPrefix, {{"enableG729", true}, {"enableG711u", true}}, {"enableG729", "enableG711u"});
}

QStringList ids(const QList<stack::CodecSpec>& codecs)
{
    QStringList list;
    for (const auto& c : codecs)
        list.append(c.id());
    return list;
}

TEST_F(CodecPolicyTest, OrderOfTheAllowedCodecs)
{
    wifiPolicy();
    cellPolicy();
    testing_support::LogCapture log;
    // The explicit priority 2 lifts Opus from the end of the list to second place, ahead of G722.
    // GSM is switched off and iLBC is unknown to the stack. SPEEX is switched on but has neither a
    // place in the list nor a priority, and is not offered either.
    EXPECT_EQ(ids(CodecPolicy::audioCodecs(CodecPolicy::wifiPrefix)),
              (QStringList{"PCMU/8000/1", "opus/48000/1", "G722/16000/1"}));
    EXPECT_EQ(log.count("codec iLBC/8000/1 is not in the stack: left out of offers"), 1);
    // Priorities count down from 127 by place: PCMU comes first, so Opus in second place gets 126.
    // The cellular list below shows 127 for its first entry.
    EXPECT_TRUE(log.contains("setting codec priority opus/48000/1 to 126"));
    EXPECT_EQ(ids(CodecPolicy::audioCodecs(CodecPolicy::cellPrefix)), (QStringList{"G729/8000/1", "PCMU/8000/1"}));
    EXPECT_TRUE(log.contains("setting codec priority G729/8000/1 to 127"));
    EXPECT_TRUE(CodecPolicy::audioCodecs("otherCodecs.").isEmpty()) << "no policy settings";
    EXPECT_TRUE(CodecPolicy::audioCodecs("").isEmpty());
}

TEST_F(CodecPolicyTest, EveryCodecTheStackLacksIsLoggedOnce)
{
    QVariantMap switches;
    QStringList order;
    // Eight of these twelve switches are audio codecs and four are video. The audio list comes out
    // empty because the stack has none of the eight, and each of them is logged once.
    for (const char* key : {"enableG7221", "enableAMRNB", "enableAMRWB", "enableILBC", "enableSILKNB", "enableSILKMB",
                            "enableSILKWB", "enableSILKUWB", "enableH264", "enableH263P", "enableH263", "enableVP8"}) {
        switches[key] = true;
        order.append(key);
    }
    setPolicy(CodecPolicy::wifiPrefix, switches, order);
    testing_support::LogCapture log;
    EXPECT_TRUE(CodecPolicy::audioCodecs(CodecPolicy::wifiPrefix).isEmpty());
    for (const char* codec : {"G7221/16000/1", "AMR/8000/1", "AMR-WB/16000/1", "iLBC/8000/1", "SILK/8000/1",
                              "SILK/12000/1", "SILK/16000/1", "SILK/24000/1"})
        EXPECT_EQ(sip_test::linesWith(log, QStringLiteral("codec %1 is not in the stack").arg(codec)), 1) << codec;
    // Video rows go to the video table; which of them the stack carries the endpoint decides.
    EXPECT_EQ(sip_test::linesWith(log, QStringLiteral("H264/116 is not in the stack")), 0);
    QStringList video;
    for (const stack::CodecSpec& c : CodecPolicy::videoCodecs(CodecPolicy::wifiPrefix))
        video.append(stack::videoCodecId(c));
    EXPECT_EQ(video, (QStringList{"H264/116", "H263-1998/115", "H263/34", "VP8/121"}));
    // With no packetization setting stored, the value counts as 0, which keeps row 116 and leaves
    // out 117.
    EXPECT_TRUE(log.contains("forceH264PacketizationModeInSDP 0 disabled H264/117"));
}

// A negative mode means that the setting is not written at all, so the default can be tested
// beside the stored values.
struct PacketizationCase {
    int mode;
    bool offers116;
    bool offers117;
};

class CodecPacketization : public CodecPolicyTest, public testing::WithParamInterface<PacketizationCase> {};

TEST_P(CodecPacketization, PicksTheH264Rows)
{
    setPolicy(CodecPolicy::wifiPrefix, {{"enableH264", true}}, {"enableH264"});
    if (GetParam().mode >= 0)
        platform::UserDefaults::standard().setObject("forceH264PacketizationModeInSDP", GetParam().mode);
    QStringList ids;
    QStringList fmtps;
    for (const stack::CodecSpec& c : CodecPolicy::videoCodecs(CodecPolicy::wifiPrefix)) {
        ids.append(stack::videoCodecId(c));
        fmtps.append(c.fmtp);
    }
    EXPECT_EQ(ids.contains("H264/116"), GetParam().offers116);
    EXPECT_EQ(ids.contains("H264/117"), GetParam().offers117);
    // The decoder fmtp is exactly the quality level's profile and the row's mode.
    for (const QString& fmtp : fmtps)
        EXPECT_TRUE(fmtp == "profile-level-id=42000A;packetization-mode=0"
                    || fmtp == "profile-level-id=42000A;packetization-mode=1")
            << fmtp.toStdString();
}

// Unset and 0 both offer row 116, 1 offers 117 in its place, and 2 offers both.
INSTANTIATE_TEST_SUITE_P(Table, CodecPacketization,
                         testing::Values(PacketizationCase{-1, true, false}, PacketizationCase{0, true, false},
                                         PacketizationCase{1, false, true}, PacketizationCase{2, true, true}));

struct QualityCase {
    int videoQuality;
    int sizeRows;
    const char* profileLevelId;
    int bitRate;
    QSize h264;
    QSize h263;
};

// Needs no fixture that clears settings, because the quality is handed to the functions as an
// argument and nothing is stored.
class CodecVideoQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(CodecVideoQuality, RowAndSizeTable)
{
    const QualityCase& c = GetParam();
    const sip::VideoQualityRow row = CodecPolicy::qualityRow(c.videoQuality);
    EXPECT_EQ(row.profileLevelId, QString::fromLatin1(c.profileLevelId));
    EXPECT_EQ(row.bitRate, c.bitRate);
    EXPECT_EQ(row.h264Size, c.h264);
    EXPECT_EQ(row.h263Size, c.h263);
    const QList<sip::H264SizeRow> rows = CodecPolicy::sizeRows(c.videoQuality);
    ASSERT_EQ(rows.size(), c.sizeRows);
    // The smallest size is in the table at each quality, and a higher quality adds rows after it.
    EXPECT_EQ(rows.first(), (sip::H264SizeRow{144, 192, 100000, 66, 9}));
    if (c.sizeRows == 5) {
        EXPECT_EQ(rows.last(), (sip::H264SizeRow{360, 480, 256000, 66, 14}));
    }
}

// The number of size rows is the quality plus 2, with the quality held between -1 and 3: 0 gives
// 2, while -5 gives 1 and 7 gives 5. The quality row does not follow that upper limit: 7 gets the
// row of -1, not that of 3, although its size table is full.
INSTANTIATE_TEST_SUITE_P(Table, CodecVideoQuality,
                         testing::Values(QualityCase{-5, 1, "420009", 100000, {144, 192}, {176, 144}},
                                         QualityCase{-1, 1, "420009", 100000, {144, 192}, {176, 144}},
                                         QualityCase{0, 2, "42000A", 150000, {144, 192}, {176, 144}},
                                         QualityCase{1, 3, "42000B", 192000, {288, 288}, {352, 288}},
                                         QualityCase{2, 4, "42000C", 200000, {240, 320}, {352, 288}},
                                         QualityCase{3, 5, "42000D", 256000, {360, 480}, {352, 288}},
                                         QualityCase{7, 5, "420009", 100000, {144, 192}, {176, 144}}));

// The table is static and shared, so it is emptied before use and again at the end. Adding the
// same row twice keeps both entries.
TEST(CodecH264SizeTable, ClearAddRows)
{
    const sip::H264SizeRow row{1, 2, 3, 4, 5};
    sip::H264SizeTable::clear();
    sip::H264SizeTable::add(row);
    sip::H264SizeTable::add(row);
    EXPECT_EQ(sip::H264SizeTable::rows(), (QList<sip::H264SizeRow>{row, row}));
    sip::H264SizeTable::clear();
    EXPECT_TRUE(sip::H264SizeTable::rows().isEmpty());
}

TEST(CodecDevice, ADesktopIsNoSlowDevice)
{
    EXPECT_FALSE(CodecPolicy::isDeviceSlow());
    EXPECT_EQ(CodecPolicy::getFPSrate(), 15);
    EXPECT_TRUE(CodecPolicy::isSlowMachine("iPhone3,1"));
    EXPECT_FALSE(CodecPolicy::isSlowMachine("x86_64"));
}

// Sees the INVITEs that reach it; answers none.
class InviteTrap : public stack::EndpointListener {
public:
    void onIncomingCall(int, const stack::CallInfo&, const stack::IncomingRequest& invite) override
    {
        bodies.push(invite.body);
    }
    testing_support::EventLog<QByteArray> bodies;
};

// Payload types of the offer's audio line, telephone-event left out.
QStringList audioPayloads(const QByteArray& sdp)
{
    for (const QByteArray& line : sdp.split('\n')) {
        if (!line.startsWith("m=audio "))
            continue;
        // The first three fields are the media name, the port and the protocol, so the payload
        // types start at the fourth. From "m=audio 4000 RTP/AVP 0 120 9 101" this returns 0, 120
        // and 9. The trim removes the carriage return that splitting at the line feed leaves
        // behind.
        QStringList fields = QString::fromLatin1(line.trimmed()).split(' ').mid(3);
        fields.removeIf([](const QString& pt) { return pt.toInt() >= 101 && pt.toInt() <= 103; });
        return fields;
    }
    return {};
}

// Two endpoints with audio on loopback: the phone ("alice", the policy's) and a peer ("bob")
// whose INVITEs the trap sees.
struct TwoPhones {
    TwoPhones()
    {
        phone->setAudioBridge(&bridge);
        stack_test::addPlainAccount(*phone);
        peer->setListener(&trap);
        peer->setAudioBridge(&peerBridge);
        stack_test::addPlainAccount(*peer, QStringLiteral("bob"));
    }
    ~TwoPhones()
    {
        // Both endpoints are shut down before any member goes. Members are destroyed in reverse
        // order, so the trap, declared last, would otherwise be gone while the peer could still
        // report to it.
        phone->destroy(stack::DestroyMode::Offline);
        peer->destroy(stack::DestroyMode::Offline);
    }
    QString uri(const char* user, int port) const
    {
        return QStringLiteral("sip:%1@127.0.0.1:%2").arg(QLatin1String(user)).arg(port);
    }

    // Declared before the two bridges, which refer to it, so it is built first and destroyed after
    // them.
    stack::MediaEngine engine;
    stack::AudioBridge bridge{engine};
    stack::AudioBridge peerBridge{engine};
    // Must stand before the endpoint, whose initializer writes the chosen port here. Declared
    // after it, the initial 0 would overwrite that port. The same holds for the peer's port below.
    int phonePort = 0;
    std::unique_ptr<stack::Endpoint> phone = stack_test::makeEndpoint({}, &phonePort);
    int peerPort = 0;
    std::unique_ptr<stack::Endpoint> peer = stack_test::makeEndpoint({}, &peerPort);
    InviteTrap trap;
};

struct OfferCase {
    const char* prefix;
    void (*policy)();
    int videoQuality;
    QStringList payloads;
};

class CodecOffer : public CodecPolicyTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(CodecOffer, InviteListsThePolicysOrder)
{
    // The policy is passed as a function and run here, because the parameters are built before any
    // test starts and the settings are cleared after each one.
    GetParam().policy();
    platform::UserDefaults::standard().setObject("videoQuality", GetParam().videoQuality);
    TwoPhones p;

    CodecPolicy::apply(*p.phone, QString::fromLatin1(GetParam().prefix));
    // Applying the policy also fills the shared size table and its quality from the video setting,
    // and not just the endpoint's codecs.
    EXPECT_EQ(sip::H264SizeTable::rows(), CodecPolicy::sizeRows(GetParam().videoQuality));
    EXPECT_EQ(sip::H264SizeTable::quality(), CodecPolicy::qualityRow(GetParam().videoQuality));
    EXPECT_FALSE(sip::H264SizeTable::ipadMode());

    stack::CallConfig call;
    call.to = p.uri("bob", p.peerPort);
    int id = -1;
    ASSERT_EQ(p.phone->makeCall(call, &id), stack::Status::Success);
    ASSERT_TRUE(p.trap.bodies.waitForCount(1, 5000));
    const QByteArray offer = p.trap.bodies.read([](const std::vector<QByteArray>& b) { return b.front(); });
    EXPECT_EQ(audioPayloads(offer), GetParam().payloads) << offer.toStdString();
    EXPECT_EQ(p.phone->hangupCall(id), stack::Status::Success);
}

// The payloads repeat the order checked earlier for the same policies: PCMU is 0, Opus 120 and
// G722 9 on Wi-Fi, then G729 as 18 before PCMU on cellular. Quality 2 and -1 also give two
// different size tables.
INSTANTIATE_TEST_SUITE_P(Table, CodecOffer,
                         testing::Values(OfferCase{"wifiCodecs.", &wifiPolicy, 2, {"0", "120", "9"}},
                                         OfferCase{"cellCodecs.", &cellPolicy, -1, {"18", "0"}}));

// AMR-WB first, then AMR-NB, then PCMU; the media subsystem's codecs registered.
void amrPolicy()
{
    setPolicy(CodecPolicy::wifiPrefix, {{"enableAMRWB", true}, {"enableAMRNB", true}, {"enableG711u", true}},
              {"enableAMRWB", "enableAMRNB", "enableG711u"});
}

TEST_F(CodecPolicyTest, RegisteredAmrIsOfferedOctetAlignedAtItsConfiguredRate)
{
    amrPolicy();
    // The policy's log lines on a fresh pair of phones.
    const auto applied = [](TwoPhones& p) {
        // The capture lives for one call, so the returned lines belong to this application of the
        // policy and not to an earlier one.
        testing_support::LogCapture log;
        CodecPolicy::apply(*p.phone, CodecPolicy::wifiPrefix);
        return log.messages();
    };
    // The codecs are registered before the phones are created. The inner block ends the life of
    // those phones before the codecs are taken away again.
    media::MediaBoot::install();
    {
        TwoPhones p;
        const QStringList lines = applied(p);
        EXPECT_TRUE(lines.contains("AMRNB set config OK"));
        EXPECT_TRUE(lines.contains("AMRWB set config OK"));
        EXPECT_TRUE(lines.filter("is not in the stack").isEmpty()) << lines.join('\n').toStdString();
        EXPECT_EQ(p.phone->codecParams("AMR-WB/16000/1").bitrate, 12650);
        EXPECT_EQ(p.phone->codecParams("AMR/8000/1").bitrate, 12200);

        stack::CallConfig call;
        call.to = p.uri("bob", p.peerPort);
        int id = -1;
        ASSERT_EQ(p.phone->makeCall(call, &id), stack::Status::Success);
        ASSERT_TRUE(p.trap.bodies.waitForCount(1, 5000));
        const QByteArray offer = p.trap.bodies.read([](const std::vector<QByteArray>& b) { return b.front(); });
        // The order follows the policy list: 99 for AMR-WB, 98 for AMR and 0 for PCMU. The lines
        // checked below tie the two dynamic numbers to their codecs and ask for octet alignment in
        // both.
        EXPECT_EQ(audioPayloads(offer), (QStringList{"99", "98", "0"})) << offer.toStdString();
        for (const char* line :
             {"a=rtpmap:99 AMR-WB/16000", "a=fmtp:99 octet-align=1", "a=rtpmap:98 AMR/8000", "a=fmtp:98 octet-align=1"})
            EXPECT_TRUE(offer.contains(line)) << line << "\n" << offer.toStdString();
        EXPECT_EQ(p.phone->hangupCall(id), stack::Status::Success);
    }
    media::MediaBoot::uninstall();
    // Without them the policy has nothing to configure.
    TwoPhones plain;
    const QStringList lines = applied(plain);
    EXPECT_TRUE(lines.contains("AMRWB set config Failed"));
    EXPECT_TRUE(lines.contains("codec AMR-WB/16000/1 is not in the stack: left out of offers"));
}

// The final status of every call that ends.
class EndTrap : public stack::EndpointListener {
public:
    void onCallState(int, const stack::CallInfo& info) override
    {
        // The other states are passed over, so a call adds its status code when it ends and not
        // while it is being set up.
        if (info.state == stack::CallState::Disconnected)
            codes.push(info.lastStatusCode);
    }
    testing_support::EventLog<int> codes;
};

// Only codecs the stack lacks are switched on: the policy allows none.
void noCodecPolicy()
{
    setPolicy(CodecPolicy::wifiPrefix, {{"enableILBC", true}, {"enableG711u", false}}, {"enableILBC"});
}

TEST_F(CodecPolicyTest, PolicyWithNoCodecOffersNoneAndRefusesOffers)
{
    noCodecPolicy();
    TwoPhones p;

    testing_support::LogCapture log;
    CodecPolicy::apply(*p.phone, CodecPolicy::wifiPrefix);
    EXPECT_TRUE(
        log.contains("codec policy wifiCodecs. allows no codec the stack has: no call can be made or answered"));

    stack::CallConfig call;
    call.to = p.uri("bob", p.peerPort);
    int id = -1;
    // The call is refused before anything is sent. The id keeps its -1, and the trap, which is the
    // peer's listener at this point, is found empty further down.
    EXPECT_EQ(p.phone->makeCall(call, &id), stack::Status::NotSupported);
    EXPECT_EQ(id, -1);

    // The peer offers its default codecs: the phone has none in common and answers 488.
    EndTrap ends;
    // The direction is reversed for this part: the peer calls the phone, and the new listener
    // records how that call ends. The listener is swapped before the call is made, so the end
    // cannot be missed.
    p.peer->setListener(&ends);
    call.to = p.uri("alice", p.phonePort);
    ASSERT_EQ(p.peer->makeCall(call, &id), stack::Status::Success);
    ASSERT_TRUE(ends.codes.waitForCount(1, 5000));
    EXPECT_EQ(ends.codes.read([](const std::vector<int>& c) { return c.front(); }), 488);
    EXPECT_EQ(p.trap.bodies.read([](const std::vector<QByteArray>& b) { return b.size(); }), 0u);

    // Back to the default table: calls offer again.
    p.phone->resetAudioCodecs();
    // The trap has to be back before the test ends. The end listener is declared after the phones
    // and so is destroyed before them, and the peer must not keep pointing to it.
    p.peer->setListener(&p.trap);
    call.to = p.uri("bob", p.peerPort);
    ASSERT_EQ(p.phone->makeCall(call, &id), stack::Status::Success);
    ASSERT_TRUE(p.trap.bodies.waitForCount(1, 5000));
    EXPECT_EQ(p.phone->hangupCall(id), stack::Status::Success);
}

} // namespace
