#pragma once

#include <string>
#include <vector>

namespace tonvel::test {

/// Measures rendered sound: mono samples at a sample rate.
struct Sound {
    std::vector<float> samples;
    double sampleRate = 44100.0;

    /// The part from `from` to `to` seconds.
    Sound slice(double from, double to) const;
    double rms() const;
    /// The frequency of the strongest partial between low and high Hz, from the magnitude of a
    /// Hann-windowed spectrum refined to a small fraction of a hertz.
    double peakFrequency(double low, double high) const;
    /// The spectral centroid in Hz (a brighter sound has a higher one).
    double spectralCentroid() const;

    /// A run of digital silence: where it starts and how long it lasts, in seconds.
    struct Gap {
        double at;
        double length;
    };
    /// The runs of exact zeros of at least `minimum` seconds between the first and the last
    /// sample that is not zero: where a sound that should go on dropped out.
    std::vector<Gap> dropouts(double minimum) const;
};

/// 16-bit little-endian mono samples, as parec records them.
Sound readRawPcm16(const std::string& path, double sampleRate);
/// 16-bit little-endian stereo samples at 44.1 kHz, as FluidSynth's file output writes them raw,
/// mixed to mono.
Sound readRawStereo(const std::string& path);
/// Where each sound begins after a silence of at least 30 ms, in seconds.
std::vector<double> onsets(const Sound& sound);

/// Cents from one frequency to another.
double cents(double from, double to);

}  // namespace tonvel::test
