#pragma once
// Test helpers for real audio: tone files, a Goertzel level probe and a bounded wait.
#include "stack/AudioBridge.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace stack_test {

// Amplitude of the frequency's component in samples[from, from + count) (a pure tone of
// amplitude A gives about A).
double toneAmplitude(const std::vector<int16_t>& samples, int rate, double frequency, size_t from = 0,
                     size_t count = 0);
// The largest amplitude of the frequency over windows of windowMs (for bursts of tone).
double peakToneAmplitude(const std::vector<int16_t>& samples, int rate, double frequency, int windowMs);
// How a tone came through, judged per 100 ms block as a listener would: whether the block
// carries the tone at all, whether it sits nearer the tone than 1.25 % off either way (the
// Goertzel filter at the three frequencies), and its pitch measured to 0.01 % (zero crossings).
struct PitchBlocks {
    int blocks = 0;
    int silent = 0; // the tone at less than a tenth of the amplitude
    int nearest = 0; // nearer the tone than 1.25 % off either way
    int within = 0; // pitch within the tolerance
    double worst = 0; // the largest pitch error of a sounding block, relative
};
PitchBlocks judgePitch(const std::vector<int16_t>& samples, int rate, double frequency, double amplitude,
                       double tolerance = 0.001, size_t from = 0);
// Writes seconds of a sine (or of silence when frequency is 0) as a mono 16-bit WAV.
bool writeToneWav(const QString& path, int rate, double frequency, double seconds, int amplitude = 8000);
// Reads a WAV at its own rate; empty when it is not a valid WAV.
std::vector<int16_t> readWav(const QString& path, int* rate);
// Calls step every 20 ms until done() or the time-out; true when done() held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step = {});
// Runs step every 20 ms for the duration.
void runFor(int ms, const std::function<void()>& step);

// A bridge whose sound device is a WAV pair: a tone file played as the microphone, and what the
// speaker gets recorded next to it.
struct TonePair {
    TonePair(stack::MediaEngine& engine, int bridgeRate, const QString& dir, const QString& name, int frequency);
    // Closes the device and returns what it heard, without its first half second.
    std::vector<int16_t> heard();

    stack::AudioBridge bridge;
    QString mic, speaker;
};

} // namespace stack_test
