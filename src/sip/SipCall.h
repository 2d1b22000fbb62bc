#pragma once
// One SIP call as the rest of the system sees it: its addresses, stack call id and account, a
// mirror of the stack's view of the call refreshed at every call event, and flags of who did what
// to it. User operations never touch the stack on the caller's thread: each hops to
// "SipCoreThread", where the engine does the stack work.
#include "sip/SipCallInfoProtocol.h"
#include "sip/SipUri.h"
#include "stack/Types.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sip {

class SIP;
class SIPUIConnectorProtocol;
class SipCall;
using SipCallRef = std::shared_ptr<SipCall>;

class SipCall : public QObject, public std::enable_shared_from_this<SipCall> {
    Q_OBJECT
public:
    // The longest destination a call takes; a longer one is refused, never cut.
    static constexpr qsizetype kMaxDestinationBytes = 255;

    // engine: null takes "sipManager.instance" (a programming error when missing).
    explicit SipCall(SIP* engine = nullptr);
    ~SipCall() override;
    static SipCallRef create(SIP* engine = nullptr) { return std::make_shared<SipCall>(engine); }
    // Copies remoteSipUri, video, replacesHeader and accId of `other`; its mute and loudspeaker
    // become wishes applied at the new call's first state.
    static SipCallRef initWithSipCall(const SipCallRef& other, SIP* engine = nullptr);

    SIP* sipManager() const { return engine; }

    // Outgoing call: other calls held, call screen shown, "CallCommercing", dial. May block the
    // calling thread while other calls are being held (at most 50 x 0.15 s).
    void makeCall(QObject* parentViewController = nullptr);
    // Dial only, at the next pass of the caller's loop.
    void makeCall2();
    void accept(bool video);
    void ignoreAnswer();
    void hangup();
    void hangup(int status);
    void turnHold(bool on);
    // The call's video on or off, queued on "SipCoreThread".
    void addVideoStream();
    void remVideoStream();
    void turnMute(bool on);
    void turnLoudSpeaker(bool on);
    // The digit goes out on "SipCoreThread"; `sent` then learns, on the caller's thread,
    // whether any of the account's ways took it.
    void dtmf(int digit, std::function<void(bool sent)> sent = {});
    void transferCall(const QString& destination);
    void toggleRecorder();
    void addToConf();
    void mergeAlltoConference();
    void splitConference();
    void hangupall();
    void holdAllOtherCalls();

    // Refreshes the mirror from a call user-info and reacts to a new invite state.
    virtual void updateState(const QVariantMap& callInfo);
    QString makeProperSipUri(const QString& address) const;
    // The MOS estimate of the call's audio; the last one when the call has no audio stream.
    float calculateQuality();

    // Fields. Strings and objects under the call's lock, flags and numbers atomic.
    std::optional<QString> replacesHeader() const;
    void setReplacesHeader(const std::optional<QString>& value);
    QString remoteSipUri() const;
    virtual void setRemoteSipUri(const QString& value);
    QString mySipUri() const;
    virtual void setMySipUri(const QString& value);
    std::optional<QString> callIdFromSip() const;
    void setCallIdFromSip(const std::optional<QString>& value);
    int confSlot() const { return mConfSlot; }
    int callId() const { return mCallId; }
    void setCallId(int value) { mCallId = value; }
    int accId() const { return mAccId; }
    void setAccId(int value) { mAccId = value; }
    bool video() const { return mVideo; }
    virtual void setVideo(bool value) { mVideo = value; }
    bool hangupByUser() const { return mHangupByUser; }
    void setHangupByUser(bool value) { mHangupByUser = value; }
    bool hangupBySip() const { return mHangupBySip; }
    void setHangupBySip(bool value) { mHangupBySip = value; }
    bool ignore() const { return mIgnore; }
    void setIgnore(bool value) { mIgnore = value; }
    bool transfered() const { return mTransfered; }
    void setTransfered(bool value) { mTransfered = value; }
    bool acceptByUser() const { return mAcceptByUser; }
    void setAcceptByUser(bool value) { mAcceptByUser = value; }
    bool incomingCall() const { return mIncomingCall; }
    void setIncomingCall(bool value) { mIncomingCall = value; }
    bool inConference() const { return mInConference; }
    void setInConference(bool value) { mInConference = value; }
    bool dropDTLS() const { return mDropDTLS; }
    void setDropDTLS(bool value) { mDropDTLS = value; }
    bool dropIceSDPEncoding() const { return mDropIceSDPEncoding; }
    void setDropIceSDPEncoding(bool value) { mDropIceSDPEncoding = value; }
    bool dropIce() const { return mDropIce; }
    void setDropIce(bool value) { mDropIce = value; }
    bool hold() const { return mHold; }
    void setHold(bool value) { mHold = value; }
    bool mute() const { return mMute; }
    void setMute(bool value) { mMute = value; }
    bool loudspeaker() const { return mLoudspeaker; }
    void setLoudspeaker(bool value) { mLoudspeaker = value; }
    bool wantMute() const { return mWantMute; }
    void setWantMute(bool value) { mWantMute = value; }
    bool wantLoudspeaker() const { return mWantLoudspeaker; }
    void setWantLoudspeaker(bool value) { mWantLoudspeaker = value; }
    bool sentHold() const { return mSentHold; }
    void setSentHold(bool value) { mSentHold = value; }
    int holdStatusCode() const { return mHoldStatusCode; }
    void setHoldStatusCode(int value) { mHoldStatusCode = value; }
    int connectionState() const { return mConnectionState; }
    void setConnectionState(int value) { mConnectionState = value; }
    // Per-call tone-generator data, owned by the DTMF code.
    std::shared_ptr<void> tonegenCallData() const;
    void setTonegenCallData(std::shared_ptr<void> value);
    int hangupStatus() const { return mHangupStatus; }
    void setHangupStatus(int value) { mHangupStatus = value; }
    // Extra headers of the hang-up request; nothing in this system sets them.
    std::optional<stack::HeaderList> hangupMsgData() const;
    void setHangupMsgData(const std::optional<stack::HeaderList>& value);
    int mediaStateCallView() const { return mMediaStateCallView; }
    void setMediaStateCallView(int value) { mMediaStateCallView = value; }
    // Numbers of the last call user-info; invalid before any.
    QVariant state() const;
    QVariant role() const;
    QVariant mediaStatus() const;
    QVariant lastStatus() const;
    QVariant videoWindow() const;
    void setVideoWindow(const QVariant& view);
    QVariant videoPreviewWindow() const;
    void setVideoPreviewWindow(const QVariant& view);
    // The video device was asked for this call's views (they may come later).
    bool videoViewsAsked() const;
    void setVideoViewsAsked(bool asked);
    bool recording() const { return mRecording; }
    void setRecording(bool value) { mRecording = value; }
    bool wantVideo() const { return mWantVideo; }
    void setWantVideo(bool value) { mWantVideo = value; }
    bool videoInactiveByAppEvents() const { return mVideoInactiveByAppEvents; }
    void setVideoInactiveByAppEvents(bool value) { mVideoInactiveByAppEvents = value; }
    QVariantMap accSets() const;

    // The call-screen bridge the call object found at creation; null before the calling screens
    // exist.
    SIPUIConnectorProtocol* sipUiConnector() const { return uiConnector.get(); }

    // Statistics of every media line of the call, gathered on the calling thread; the receiver
    // (may be null) gets them before the call returns. A call the stack no longer knows gives an
    // empty map; a missing call object gives none (SipCallStatistics.cpp).
    std::optional<CallStatsMap> grabInfoCallStats(SipCallInfoProtocol* receiver);
    static std::optional<CallStatsMap> grabInfoCallStatsThread(const SipCallRef& call, SipCallInfoProtocol* receiver);

protected:
    SipCallRef self() { return shared_from_this(); }

private:
    // Runs on "SipCoreThread" without waiting for it.
    void onCore(std::function<void()> work) const;
    // Whether the other calls are held (or none is left).
    bool otherCallsHeld(const SipCall* excluded) const;
    // Holds the other calls and, once their holds are answered (7.5 s at most, with no thread
    // blocked meanwhile), runs held on the caller's thread (the main thread's loop when called
    // there), or notHeld on "SipCoreThread".
    void afterOtherCallsHeld(const SipCall* excluded, std::function<void()> held, std::function<void()> notHeld);
    void sip_dial_with_uri();
    void hangupThread();

    SIP* engine = nullptr;
    std::shared_ptr<SIPUIConnectorProtocol> uiConnector;

    mutable std::mutex lock;
    std::optional<QString> mReplacesHeader;
    QString mRemoteSipUri;
    QString mMySipUri;
    std::optional<QString> mCallIdFromSip;
    std::shared_ptr<void> mTonegenCallData;
    std::optional<stack::HeaderList> mHangupMsgData;
    QVariant mState, mRole, mMediaStatus, mLastStatus;
    QVariant mVideoWindow, mVideoPreviewWindow;
    bool mVideoViewsAsked = false;
    QVariantMap mAccSets;
    std::mutex holdLock; // the test and set of sentHold

    std::atomic<int> mConfSlot{-1};
    std::atomic<int> mCallId{-1};
    std::atomic<int> mAccId{0};
    std::atomic<bool> mVideo{false}, mHangupByUser{false}, mHangupBySip{false}, mIgnore{false}, mTransfered{false},
        mAcceptByUser{false}, mIncomingCall{false}, mInConference{false}, mDropDTLS{false}, mDropIceSDPEncoding{false},
        mDropIce{false}, mHold{false}, mMute{false}, mLoudspeaker{false}, mWantMute{false}, mWantLoudspeaker{false},
        mSentHold{false}, mRecording{false}, mWantVideo{false}, mVideoInactiveByAppEvents{false};
    std::atomic<int> mHoldStatusCode{488};
    std::atomic<int> mConnectionState{-1};
    std::atomic<int> mHangupStatus{0};
    std::atomic<int> mMediaStateCallView{0};
    // The previous quality estimate's counters.
    int prevAudioLoss = 0;
    int prevAudioPkt = 0;
    float mos = 0;
};

// The pair the SIP strategy reads and writes while it decides when a call's local ringback starts
// and stops.
struct RingbackToFirstRtp {
    virtual ~RingbackToFirstRtp() = default;
    // The media transport stops the ringback at the first RTP packet, not the media event.
    std::atomic<bool> shouldDisableRingbackToFirstRTP{false};
    std::atomic<bool> ringbackStopped{false};
};

// The application's call object (the class of every call the screens make): the two addresses
// also kept parsed.
class CustomSipCall : public SipCall, public RingbackToFirstRtp {
    Q_OBJECT
public:
    explicit CustomSipCall(SIP* engine = nullptr);
    static std::shared_ptr<CustomSipCall> create(SIP* engine = nullptr)
    {
        return std::make_shared<CustomSipCall>(engine);
    }

    void setRemoteSipUri(const QString& value) override;
    void setMySipUri(const QString& value) override;
    // Parsed forms; empty when the text did not parse.
    SipUrlSet remote() const;
    SipUrlSet my() const;
    // The texts formatted from address sets.
    void setRemote(const SipUrlSet& set);
    void setMy(const SipUrlSet& set);

private:
    mutable std::mutex setsLock;
    SipUrlSet remoteSet, mySet;
};

// The call that picks up a parked call: an INVITE to the parking number with Replaces.
class SipCallParking : public SipCall, public RingbackToFirstRtp {
    Q_OBJECT
public:
    explicit SipCallParking(SIP* engine = nullptr);
    static std::shared_ptr<SipCallParking> create(SIP* engine = nullptr)
    {
        return std::make_shared<SipCallParking>(engine);
    }

    // The number under which the operator holds the call being picked up.
    QString sipParkingDorvoNumber() const;
    void setSipParkingDorvoNumber(const QString& number);

private:
    mutable QMutex parkingLock;
    QString parkingNumber;
};

} // namespace sip

Q_DECLARE_METATYPE(sip::SipCallRef)
