#include "tuning/tuning_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "settings/settings_file.h"

namespace tonvel {

std::optional<TuningFormat> tuningFormatFromKey(std::string_view key) {
    for (const TuningFormatEntry& entry : TUNING_FORMATS) {
        if (equalsIgnoringCase(key, entry.key)) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view tuningFormatKey(TuningFormat format) {
    for (const TuningFormatEntry& entry : TUNING_FORMATS) {
        if (entry.format == format) {
            return entry.key;
        }
    }
    return TUNING_FORMATS.front().key;
}

MidiMessages tuningMessages(const TuningToSend& tuning, ChannelMask channels) {
    MidiMessages messages;
    const ChannelMask mtsChannels = channels == CHANNEL_1 ? CHANNEL_1 : ALL_CHANNELS;
    const auto eachChannel = [channels](const auto& send) {
        for (int channel = 0; channel < 16; ++channel) {
            if ((channels & (1u << channel)) != 0) {
                send(channel);
            }
        }
    };
    const bool reference =
        tuning.withReference && (tuning.referenceHertz != 440.0 || tuning.alwaysSendReference);
    const int tenths = referenceTenths(tuning.referenceHertz);
    const double cents = referenceCents(tuning.referenceHertz);
    switch (tuning.format) {
        case TuningFormat::Gs: {
            if (reference) {
                messages.push_back(gsMasterTune(tenths));
            }
            eachChannel([&](int channel) {
                GsDataSet message;
                buildScaleTuning(message, tuning.whole, channel);
                messages.emplace_back(message.data(), message.data() + message.size());
            });
            break;
        }
        case TuningFormat::Mts1:
            if (reference) {
                messages.push_back(mtsMasterFineTuning(cents));
            }
            messages.push_back(mtsOctaveTuning1(tuning.whole, mtsChannels));
            break;
        case TuningFormat::Mts2: {
            if (reference) {
                messages.push_back(mtsMasterFineTuning(cents));
            }
            FineTuning classes{};
            std::ranges::copy(tuning.whole, classes.begin());
            if (tuning.fine) {
                classes = *tuning.fine;
            }
            // What the master tune could not carry of the reference goes with the pitch classes.
            const double left = cents - carriedReferenceCents(tuning.referenceHertz, tuning.format);
            for (double& c : classes) {
                c += left;
            }
            messages.push_back(mtsOctaveTuning2(classes, mtsChannels));
            break;
        }
        case TuningFormat::Xg: {
            if (reference) {
                messages.push_back(xgMasterTune(tenths));
            }
            eachChannel([&](int channel) {
                MidiMessages scale = xgScaleTuning(tuning.whole, channel);
                messages.insert(messages.end(), scale.begin(), scale.end());
            });
            break;
        }
    }
    return messages;
}

std::vector<MidiMessages> tuningSteps(const TuningToSend& tuning, ChannelMask channels) {
    const MidiMessages messages = tuningMessages(tuning, channels);
    // GS and XG tune part by part, each part's messages in turn: after the reference, part p's
    // k-th message stands at p * perPart + k.
    const bool byPart = tuning.format == TuningFormat::Gs || tuning.format == TuningFormat::Xg;
    const std::size_t parts = byPart ? static_cast<std::size_t>(std::popcount(channels)) : 0;
    const std::size_t perPart = tuning.format == TuningFormat::Xg ? std::size_t{PITCH_CLASSES} : 1;
    const std::size_t first = byPart ? messages.size() - parts * perPart : messages.size();
    std::vector<MidiMessages> steps;
    for (std::size_t i = 0; i < first; ++i) {
        steps.push_back({messages[i]});
    }
    for (std::size_t k = 0; k < perPart && parts > 0; ++k) {
        MidiMessages step;
        for (std::size_t p = 0; p < parts; ++p) {
            step.push_back(messages[first + p * perPart + k]);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

double carriedReferenceCents(double hertz, TuningFormat format) {
    const double cents = referenceCents(hertz);
    if (format == TuningFormat::Mts1 || format == TuningFormat::Mts2) {
        return mtsCarriedCents(cents);
    }
    return std::clamp(std::round(cents * 10.0), static_cast<double>(-REFERENCE_TENTHS_LIMIT),
                      static_cast<double>(REFERENCE_TENTHS_LIMIT)) /
           10.0;
}

namespace {

/// How far a pitch class's cents lie outside what the form carries; 0 inside.
double overreach(double cents, TuningFormat format) {
    if (format == TuningFormat::Mts2) {
        // Rounded to the nearest of the 14-bit steps.
        const double halfStep = 100.0 / 8192.0 / 2.0;
        return std::max({0.0, -100.0 - halfStep - cents, cents - (MTS_HIGHEST_CENTS + halfStep)});
    }
    // Rounded half away from zero to -64..63.
    return std::max({0.0, TUNING_MIN - 0.5 - cents, cents - (TUNING_MAX + 0.5)});
}

}  // namespace

std::variant<FittedTuning, double> fitTuning(const FineTuning& pitches, double preferredHertz,
                                             TuningFormat format) {
    // Every offered reference, the nearest to the one preferred first.
    std::vector<int> references;
    const auto lowest = static_cast<int>(std::lround(REFERENCE_LOWEST_HERTZ * 10.0));
    const auto highest = static_cast<int>(std::lround(REFERENCE_HIGHEST_HERTZ * 10.0));
    for (int tenths = lowest; tenths <= highest; ++tenths) {
        references.push_back(tenths);
    }
    const double preferred = preferredHertz * 10.0;
    std::ranges::stable_sort(references, [preferred](int a, int b) {
        return std::abs(a - preferred) < std::abs(b - preferred);
    });
    double least = std::numeric_limits<double>::infinity();
    for (const int tenths : references) {
        const double hertz = tenths / 10.0;
        const double exact = referenceCents(hertz);
        const double carried = carriedReferenceCents(hertz, format);
        FittedTuning fitted;
        fitted.referenceHertz = hertz;
        double worst = 0;
        for (std::size_t p = 0; p < pitches.size(); ++p) {
            fitted.fine[p] = pitches[p] - exact;
            // The whole-cent forms send their cents over what the master tune carries; the
            // two-byte form sends what is left of the reference with each class.
            const double sent = pitches[p] - carried;
            worst = std::max(worst, overreach(sent, format));
            fitted.whole[p] = clampTuning(static_cast<int>(std::lround(sent)));
        }
        // Within a thousandth of a cent of the edge counts as inside.
        if (worst < 1e-3) {
            return fitted;
        }
        least = std::min(least, worst);
    }
    return least;
}

std::string syxBytes(const MidiMessages& messages) {
    std::string bytes;
    for (const auto& message : messages) {
        bytes.append(message.begin(), message.end());
    }
    return bytes;
}

}  // namespace tonvel
