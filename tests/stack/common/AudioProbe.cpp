/*
 * Makes and measures test tones in 16-bit mono audio. A sine is written to a WAV file, a bridge
 * plays it as its microphone while recording its speaker, and that recording is read back as
 * samples. Level comes from a Goertzel filter and pitch from the spacing of zero crossings;
 * judgePitch combines both per block. The waiting helpers poll on the calling thread, so their
 * step callback runs there too.
 */
#include "common/AudioProbe.h"

#include "stack/WavFile.h"

#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

namespace stack_test {

double toneAmplitude(const std::vector<int16_t>& samples, int rate, double frequency, size_t from, size_t count)
{
    if (from >= samples.size())
        return 0.0;
    // A count of 0 means up to the end, and a range reaching past the end is shortened to fit.
    if (count == 0 || from + count > samples.size())
        count = samples.size() - from;
    const double w = 2.0 * M_PI * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s = samples[from + i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude from the last two filter states. A tone of amplitude A sums to about A
    // * count / 2, hence the factor 2 / count below; rounding can push the power just under zero,
    // which the max keeps out of the square root.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(count);
}

double peakToneAmplitude(const std::vector<int16_t>& samples, int rate, double frequency, int windowMs)
{
    const size_t window = static_cast<size_t>(rate) * windowMs / 1000;
    // Windows overlap by three quarters so that a burst off the window grid is still mostly
    // covered by one of them: at 8000 Hz and 20 ms, 160 samples in steps of 40. The minimum of 1
    // keeps the loop advancing.
    const size_t step = std::max<size_t>(1, window / 4);
    double best = 0.0;
    for (size_t from = 0; from + window <= samples.size(); from += step)
        best = std::max(best, toneAmplitude(samples, rate, frequency, from, window));
    return best;
}

namespace {

// The frequency of a clean tone from its first and last rising zero crossings.
double crossingPitch(const int16_t* s, int count, int rate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (int i = 1; i < count; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            // Interpolates between the two samples: from -100 to 300 the crossing lies a quarter
            // of a sample after i - 1. The condition above makes the divisor positive.
            const double at = i - 1 + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    // Crossings enclose one period fewer than their number: three at 2, 10 and 18 at 8000 Hz give
    // 2 / 16 * 8000 = 1000 Hz. Fewer than three give 0, which judgePitch counts as an error of 1.
    return crossings < 3 ? 0.0 : (crossings - 1) / (last - first) * rate;
}

} // namespace

PitchBlocks judgePitch(const std::vector<int16_t>& samples, int rate, double frequency, double amplitude,
                       double tolerance, size_t from)
{
    PitchBlocks r;
    const size_t block = size_t(rate / 10);
    for (size_t at = from; at + block <= samples.size(); at += block) {
        ++r.blocks;
        const double level = toneAmplitude(samples, rate, frequency, at, block);
        // A silent block counts in blocks and silent only; its pitch would be noise and would
        // spoil worst.
        if (level < amplitude / 10) {
            ++r.silent;
            continue;
        }
        if (level > toneAmplitude(samples, rate, frequency * 1.0125, at, block)
            && level > toneAmplitude(samples, rate, frequency / 1.0125, at, block))
            ++r.nearest;
        const double error = std::abs(crossingPitch(samples.data() + at, int(block), rate) / frequency - 1.0);
        r.worst = std::max(r.worst, error);
        if (error <= tolerance)
            ++r.within;
    }
    return r;
}

bool writeToneWav(const QString& path, int rate, double frequency, double seconds, int amplitude)
{
    stack::WavWriter writer;
    if (!writer.open(path, rate))
        return false;
    const int total = static_cast<int>(rate * seconds);
    std::vector<int16_t> samples(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
    writer.write(samples.data(), total);
    writer.close();
    return true;
}

std::vector<int16_t> readWav(const QString& path, int* rate)
{
    // The first open only learns the file's own rate, which readAll then gets as the rate to
    // deliver. If that open fails, *rate stays untouched, so callers set it beforehand.
    std::vector<int16_t> samples;
    stack::WavReader reader;
    if (!reader.open(path, 0))
        return samples;
    *rate = reader.fileRate();
    reader.close();
    if (!stack::WavReader::readAll(path, *rate, &samples))
        samples.clear();
    return samples;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // time-out of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (step)
            step();
        QThread::msleep(20);
    }
    return true;
}

void runFor(int ms, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (step)
            step();
        QThread::msleep(20);
    }
}

TonePair::TonePair(stack::MediaEngine& engine, int bridgeRate, const QString& dir, const QString& name, int frequency)
    : bridge(engine, bridgeRate)
    , mic(dir + "/" + name + "-mic.wav")
    , speaker(dir + "/" + name + "-speaker.wav")
{
    // The tone file has to exist before the bridge is given its path as a microphone.
    EXPECT_TRUE(writeToneWav(mic, 8000, frequency, 2.0));
    EXPECT_TRUE(bridge.setSoundDevice(stack::SoundDevice::wavPair(mic, speaker)));
}

std::vector<int16_t> TonePair::heard()
{
    // Taking the device away ends the recording before the file is read, so the bridge has no
    // sound device after this call.
    EXPECT_TRUE(bridge.setSoundDevice(stack::SoundDevice::none()));
    int rate = 0;
    std::vector<int16_t> samples = readWav(speaker, &rate);
    const size_t skip = size_t(rate / 2);
    return samples.size() > skip ? std::vector<int16_t>(samples.begin() + long(skip), samples.end())
                                 : std::vector<int16_t>();
}

} // namespace stack_test
