#pragma once
// Stands in for a lost frame: repeats the last good one, quieter with every frame lost in a row,
// so a short gap is bridged and a long one fades to silence instead of buzzing.
#include <cstdint>
#include <vector>

namespace media {

class FrameConcealer {
public:
    explicit FrameConcealer(int samplesPerFrame);
    void save(const int16_t* samples);
    void generate(int16_t* out);
    int samplesPerFrame() const { return int(m_last.size()); }

private:
    std::vector<int16_t> m_last;
    int m_lostInARow = 0;
};

// Whether a frame is silence: its mean level stays under a fixed floor.
bool isSilentFrame(const int16_t* samples, int count);

} // namespace media
