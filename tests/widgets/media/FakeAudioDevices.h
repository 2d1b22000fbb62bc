#pragma once
// Sound devices that tests drive: the capture hands out what the test feeds, the playback
// records what it was given and finishes when the test says so.
#include "widgets/media/AudioDevices.h"

#include <QList>
#include <QPointer>

class FakeInput : public widgets::PcmInput {
public:
    void stop() override { stopped = true; }
    void feed(const QByteArray& pcm)
    {
        if (!stopped)
            emit samples(pcm);
    }
    bool stopped = false;
};

class FakeOutput : public widgets::PcmOutput {
public:
    void stop() override { stopped = true; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    qint64 position() const override { return at; }
    void runToEnd()
    {
        at = pcm.size() / 2;
        emit finished();
    }
    QByteArray pcm;
    int rate = 0;
    qint64 at = 0;
    bool stopped = false, paused = false;
};

class FakeAudioDevices : public widgets::AudioDevices {
public:
    bool hasAudioInput() const override { return input; }
    bool hasCamera() const override { return camera; }
    std::unique_ptr<widgets::PcmInput> startInput(int rate) override
    {
        if (!input)
            return nullptr;
        inputRate = rate;
        auto made = std::make_unique<FakeInput>();
        lastInput = made.get();
        return made;
    }
    std::unique_ptr<widgets::PcmOutput> startOutput(const QByteArray& pcm, int rate, qint64 from) override
    {
        if (!output)
            return nullptr;
        auto made = std::make_unique<FakeOutput>();
        made->pcm = pcm;
        made->rate = rate;
        made->at = from;
        lastOutput = made.get();
        ++outputs;
        return made;
    }
    bool input = true, output = true, camera = false;
    int inputRate = 0, outputs = 0;
    QPointer<FakeInput> lastInput;
    QPointer<FakeOutput> lastOutput;
};
