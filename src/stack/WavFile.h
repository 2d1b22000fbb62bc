#pragma once
// RIFF/WAVE files of 16-bit PCM: a reader that hands out mono samples at the rate the caller
// asks for (files need not match the bridge's clock rate), and a writer whose header is kept
// valid on close.
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

namespace stack {

class WavReader {
public:
    // Opens the file; false with a logged reason when it is not 16-bit PCM WAV.
    [[nodiscard]] bool open(const QString& path, int outputRate);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    // Fills up to count samples; returns how many were read (less at the end of the file).
    int read(int16_t* out, int count);
    bool atEnd() const { return m_ended; }
    void rewind();
    int fileRate() const { return m_rate; }
    int fileChannels() const { return m_channels; }

    // The whole file as mono samples at outputRate (tests and short sounds).
    [[nodiscard]] static bool readAll(const QString& path, int outputRate, std::vector<int16_t>* samples,
                                      int* fileRate = nullptr);

private:
    [[nodiscard]] bool fillSource();

    QFile m_file;
    qint64 m_dataStart = 0;
    qint64 m_dataEnd = 0;
    int m_rate = 0;
    int m_channels = 1;
    int m_outputRate = 0;
    double m_position = 0.0; // in source samples, relative to m_buffer
    std::vector<int16_t> m_buffer;
    bool m_sourceDone = false;
    bool m_ended = false;
};

class WavWriter {
public:
    ~WavWriter();
    [[nodiscard]] bool open(const QString& path, int rate);
    void write(const int16_t* samples, int count);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    qint64 samplesWritten() const { return m_samples; }

private:
    void writeHeader();

    QFile m_file;
    int m_rate = 0;
    qint64 m_samples = 0;
};

} // namespace stack
