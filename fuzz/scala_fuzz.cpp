// Any bytes as a Scala scale and keyboard mapping (split at the first form feed, or a scale
// alone): reading and laying them on the reference never fail, and what is taken stays in what
// the form carries and sounds where the files put it; an analysis takes all that is sent and more.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tuning/scala.h"
#include "tuning/tuning_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tonvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\f');
    const std::string_view scl = text.substr(0, split);
    const std::optional<std::string_view> kbm =
        split == std::string_view::npos ? std::nullopt
                                        : std::optional<std::string_view>(text.substr(split + 1));
    const int root = size > 0 ? data[0] % PITCH_CLASSES : 0;
    // As an analysis takes them, whatever a form carries: A at 0, every pitch a number.
    const auto pitches = scalaPitches(scl, kbm, root, 440.0);
    const auto* sounding = std::get_if<ScalaPitches>(&pitches);
    if (sounding != nullptr) {
        constexpr std::size_t A = 9;
        if (sounding->cents[A] != 0.0 || !(sounding->referenceHertz > 0.0)) {
            std::abort();
        }
        for (const double cents : sounding->cents) {
            if (!std::isfinite(cents)) {
                std::abort();
            }
        }
    }
    for (const TuningFormat format :
         {TuningFormat::Gs, TuningFormat::Mts1, TuningFormat::Mts2, TuningFormat::Xg}) {
        const auto result = importScala(scl, kbm, root, 440.0, format);
        const auto* tuning = std::get_if<ScalaTuning>(&result);
        if (tuning == nullptr) {
            continue;
        }
        // What can be sent can be analysed.
        if (sounding == nullptr) {
            std::abort();
        }
        if (tuning->referenceHertz < REFERENCE_LOWEST_HERTZ ||
            tuning->referenceHertz > REFERENCE_HIGHEST_HERTZ || tuning->root < 0 ||
            tuning->root >= PITCH_CLASSES) {
            std::abort();
        }
        for (std::size_t p = 0; p < PITCH_CLASSES; ++p) {
            if (tuning->whole[p] < TUNING_MIN || tuning->whole[p] > TUNING_MAX ||
                !std::isfinite(tuning->fine[p])) {
                std::abort();
            }
        }
        // What the form sends is whole messages.
        for (const auto& message :
             tuningMessages({tuning->whole, tuning->fine, tuning->referenceHertz, false, format})) {
            if (message.size() < 3 || message.front() != 0xF0 || message.back() != 0xF7) {
                std::abort();
            }
        }
    }
    return 0;
}
