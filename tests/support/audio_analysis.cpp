/*
 * Measures rendered audio for tests. Raw 16-bit files are read into normalized mono float samples,
 * and a Sound can then be cut, measured for loudness, searched for its strongest frequency or its
 * spectral centroid, checked for digital dropouts, or scanned for onsets. The pitch search and the
 * centroid both start from the same Hann window. The pitch search then evaluates single
 * frequencies with the Goertzel recurrence, while the centroid takes a full radix-2 FFT of the
 * window padded to a power of two. Times going in and out are seconds, converted through the
 * Sound's sampleRate.
 */
#include "support/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace tonvel::test {

namespace {

constexpr double PI = 3.14159265358979323846;

// Tapers the samples with a Hann window whose two ends, i = 0 and i = size - 1, are both zero, so
// a frequency between bins leaks less into its neighbours; the result is kept in double for both
// analyses.
std::vector<double> hann(const std::vector<float>& x) {
    std::vector<double> out(x.size());
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = x[i] * (0.5 - 0.5 * std::cos(2 * PI * static_cast<double>(i) / (n - 1)));
    }
    return out;
}

// The magnitude of the windowed signal's spectrum at one frequency.
double magnitudeAt(const std::vector<double>& x, double frequency, double sampleRate) {
    // The frequency as an angle per sample: 441 Hz at 44100 Hz is 2π/100 radians.
    const double w = 2 * PI * frequency / sampleRate;
    // Goertzel's recurrence: one pass, no table.
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (double v : x) {
        const double s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude comes from the last two states; max keeps a tiny negative value from
    // rounding away from the square root.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

// An in-place iterative radix-2 FFT; a.size() must be a power of two, as spectralCentroid pads it.
// The first loop reorders the values by bit-reversed index (with n = 8, index 1 = 001 swaps with 4
// = 100). Each pass of len then merges pairs of half-size transforms with twiddle factor w,
// advanced by multiplying with step = e^(-2πi/len).
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

// Clamps both ends to the samples, and an end before the start gives an empty Sound rather than an
// invalid range; at 44100 Hz, slice(0.5, 1.0) keeps samples 22050 to 44099.
Sound Sound::slice(double from, double to) const {
    const auto begin = static_cast<std::size_t>(
        std::clamp(from * sampleRate, 0.0, static_cast<double>(samples.size())));
    const auto end = static_cast<std::size_t>(
        std::clamp(to * sampleRate, 0.0, static_cast<double>(samples.size())));
    return {std::vector<float>(samples.begin() + static_cast<long>(begin),
                               samples.begin() + static_cast<long>(std::max(begin, end))),
            sampleRate};
}

// Root mean square of all samples; an empty Sound gives 0 instead of dividing by zero.
double Sound::rms() const {
    double sum = 0;
    for (float v : samples) {
        sum += static_cast<double>(v) * v;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double Sound::peakFrequency(double low, double high) const {
    const std::vector<double> x = hann(samples);
    // Coarse search a quarter of a bin apart, then a golden-section search around the best.
    const double bin = sampleRate / static_cast<double>(x.size());
    double best = low;
    double bestMagnitude = -1;
    for (double f = low; f <= high; f += bin / 4) {
        const double m = magnitudeAt(x, f, sampleRate);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    // The golden-section search narrows the interval best ± half a bin, keeping the side whose
    // probe is louder, until it is under 0.0001 Hz wide; it relies on a single peak inside that
    // interval.
    double a = best - bin / 2;
    double b = best + bin / 2;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    while (b - a > 1e-4) {
        const double c = b - ratio * (b - a);
        const double d = a + ratio * (b - a);
        if (magnitudeAt(x, c, sampleRate) > magnitudeAt(x, d, sampleRate)) {
            b = d;
        } else {
            a = c;
        }
    }
    return (a + b) / 2;
}

double Sound::spectralCentroid() const {
    // Pads to the next power of two for fft: 1000 samples use n = 1024, with zeros after the data.
    std::size_t n = 1;
    while (n < samples.size()) {
        n <<= 1;
    }
    const std::vector<double> x = hann(samples);
    std::vector<std::complex<double>> spectrum(n);
    std::copy(x.begin(), x.end(), spectrum.begin());
    fft(spectrum);
    double weighted = 0;
    double total = 0;
    // Skips the DC bin 0 and everything from the Nyquist bin n/2 up. Bin k stands for
    // k·sampleRate/n Hz, so with 1024 points at 44100 Hz bin 10 is about 431 Hz. Silence gives
    // total 0 and a centroid of 0.
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double magnitude = std::abs(spectrum[k]);
        weighted += magnitude * static_cast<double>(k) * sampleRate / static_cast<double>(n);
        total += magnitude;
    }
    return total > 0 ? weighted / total : 0.0;
}

// cents(440, 880) is 1200, one octave; a lower target gives a negative count.
double cents(double from, double to) {
    return 1200.0 * std::log2(to / from);
}

std::vector<Sound::Gap> Sound::dropouts(double minimum) const {
    std::vector<Gap> gaps;
    const auto first = std::find_if(samples.begin(), samples.end(), [](float v) { return v != 0; });
    const auto last =
        std::find_if(samples.rbegin(), samples.rend(), [](float v) { return v != 0; });
    // An empty or all-zero sound has no first non-zero sample, and so no dropouts.
    if (first == samples.end()) {
        return gaps;
    }
    // Leading and trailing zeros are left out, because only runs between the first and the last
    // non-zero sample count. At 1000 Hz, a run of 50 zeros from sample 200 is the gap {0.2, 0.05},
    // kept when minimum is at most 0.05.
    const auto end = last.base();
    for (auto it = first; it != end;) {
        if (*it != 0) {
            ++it;
            continue;
        }
        const auto runEnd = std::find_if(it, end, [](float v) { return v != 0; });
        const double length = static_cast<double>(runEnd - it) / sampleRate;
        if (length >= minimum) {
            gaps.push_back({static_cast<double>(it - samples.begin()) / sampleRate, length});
        }
        it = runEnd;
    }
    return gaps;
}

Sound readRawPcm16(const std::string& path, double sampleRate) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Sound sound;
    sound.sampleRate = sampleRate;
    // Pairs bytes little-endian into a signed 16-bit value, scaled by 32768 into [-1, 1); a
    // trailing odd byte is dropped.
    for (std::size_t at = 0; at + 1 < raw.size(); at += 2) {
        const auto low = static_cast<unsigned char>(raw[at]);
        const auto high = static_cast<unsigned char>(raw[at + 1]);
        sound.samples.push_back(static_cast<float>(static_cast<std::int16_t>(low | high << 8)) /
                                32768.0f);
    }
    return sound;
}

Sound readRawStereo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Sound sound;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        auto sample = [&](std::size_t at) {
            return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                             static_cast<std::uint8_t>(bytes[at + 1]) << 8);
        };
        // Each 4-byte frame holds left then right; their sum over 65536 is the mean of the two
        // channels, on the same scale as a mono sample. sampleRate keeps the Sound default.
        sound.samples.push_back((sample(i) + sample(i + 2)) / 65536.0f);
    }
    return sound;
}

std::vector<double> onsets(const Sound& sound) {
    std::vector<double> found;
    // At 44100 Hz the quiet span is 1323 samples. silent starts at that span, so a sound at the
    // very first sample still counts as an onset.
    const auto quiet = static_cast<std::size_t>(0.03 * sound.sampleRate);
    std::size_t silent = quiet;
    bool armed = true;  // after a silence, until the next sound
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const float level = std::abs(sound.samples[i]);
        if (armed && level > 0.01f) {
            found.push_back(static_cast<double>(i) / sound.sampleRate);
            armed = false;
        }
        // A sample below 0.0005 lengthens the silent run and any louder one resets it. A level
        // between 0.0005 and 0.01 therefore ends a silence without starting a new onset.
        silent = level < 0.0005f ? silent + 1 : 0;
        armed = armed || silent >= quiet;
    }
    return found;
}

}  // namespace tonvel::test
