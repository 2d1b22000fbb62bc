#pragma once
// A sound card of our own, registered over mediastreamer2's card interface. Its capture hands
// out, on the ticker of the graph it is in, `speed` times its rate of samples (all it owes once
// every `burstMs` when that is set): what was played into it, delayed and scaled (an acoustic
// echo path), a steady tone as a clock that runs `speed` fast samples it, or silence. Its
// playback keeps what it got.
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct _MSFactory;

namespace stack_test {

class TestSoundCard {
public:
    struct Options {
        int rate = 16000;
        double speed = 1.0; // its clock against the system's
        float echoGain = 0.0f; // of what is played, heard back in the capture
        int echoDelayMs = 0;
        int burstMs = 0; // 0: every tick
        double tone = 0; // Hz, heard all along; 0: none
        bool failsToOpen = false; // no reader or writer can be made
    };
    // Registers a card named "Test: <name>" with the factory's card manager.
    static std::shared_ptr<TestSoundCard> add(_MSFactory* factory, const QString& name, const Options& options);

    QString id() const { return m_id; }
    const Options& options() const { return m_options; }
    // What was played into the card since the last call.
    std::vector<int16_t> takePlayed();
    int opened() const; // readers and writers created so far
    // Bursts of tone the capture hears besides the echo (someone speaking); 0: none.
    void setVoice(double frequency, int amplitude);

    // Filter side.
    void play(const int16_t* samples, int count);
    void capture(int16_t* out, int count);
    void noteOpened();

private:
    TestSoundCard(QString id, const Options& options);

    const QString m_id;
    const Options m_options;
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_played;
    std::vector<int16_t> m_echo; // what the capture hears next
    int m_opened = 0;
    int64_t m_captured = 0;
    double m_voiceFrequency = 0.0;
    int m_voiceAmplitude = 0;
};

} // namespace stack_test
