#pragma once
// Keeps the suite's always-announced capabilities in step with what the application can do:
// audio and video codecs, chat and file transfer, looked at most every maxInterval seconds.
#include <QMutex>
#include <functional>

namespace presence {

class RichCommunicationSuite;

class RCSAutoCapAnalyzer {
public:
    // What the tests look at; the defaults ask the running stack and the registry.
    struct Probes {
        std::function<bool()> audioCodecs; // an enabled audio codec exists
        std::function<bool()> videoCodecs; // an enabled video codec exists
    };

    explicit RCSAutoCapAnalyzer(RichCommunicationSuite* suite);

    void setProbes(Probes probes);
    void requestUpdate();

    bool isAudioEnabled() const;
    bool isVideoEnabled() const;
    bool isChatAvailable() const;
    bool isFileTransferAvailable() const;

    double lastDiscovery() const;
    double maxInterval() const { return maxInterval_; }
    // For tests: the next request updates again.
    void resetInterval();

private:
    mutable QMutex lock;
    double lastDiscovery_ = 0;
    double maxInterval_ = 15.0;
    RichCommunicationSuite* rcsSuite;
    Probes probes;
};

} // namespace presence
