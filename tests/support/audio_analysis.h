#pragma once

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
};

/// Cents from one frequency to another.
double cents(double from, double to);

}  // namespace tonvel::test
