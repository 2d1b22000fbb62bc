#pragma once
// A sine as 16-bit PCM, for feeding encoders directly.
#include <cmath>
#include <cstdint>
#include <vector>

namespace media_test {

inline std::vector<int16_t> tone(int samples, double frequency, int rate, int amplitude = 8000)
{
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[size_t(i)] = int16_t(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    return out;
}

} // namespace media_test
