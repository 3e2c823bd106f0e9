#include "tuning/tuning_format.h"

#include <algorithm>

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

MidiMessages tuningMessages(const TuningToSend& tuning) {
    MidiMessages messages;
    const bool reference = tuning.referenceTenths != 0 || tuning.alwaysSendReference;
    switch (tuning.format) {
        case TuningFormat::Gs: {
            if (reference) {
                messages.push_back(gsMasterTune(tuning.referenceTenths));
            }
            GsDataSet message;
            buildScaleTuning(message, tuning.whole);
            messages.emplace_back(message.data(), message.data() + message.size());
            break;
        }
        case TuningFormat::Mts1:
            if (reference) {
                messages.push_back(mtsMasterFineTuning(tuning.referenceTenths));
            }
            messages.push_back(mtsOctaveTuning1(tuning.whole));
            break;
        case TuningFormat::Mts2: {
            if (reference) {
                messages.push_back(mtsMasterFineTuning(tuning.referenceTenths));
            }
            FineTuning cents{};
            std::ranges::copy(tuning.whole, cents.begin());
            messages.push_back(mtsOctaveTuning2(tuning.fine.value_or(cents)));
            break;
        }
        case TuningFormat::Xg: {
            if (reference) {
                messages.push_back(xgMasterTune(tuning.referenceTenths));
            }
            MidiMessages scale = xgScaleTuning(tuning.whole);
            messages.insert(messages.end(), scale.begin(), scale.end());
            break;
        }
    }
    return messages;
}

std::string syxBytes(const MidiMessages& messages) {
    std::string bytes;
    for (const auto& message : messages) {
        bytes.append(message.begin(), message.end());
    }
    return bytes;
}

}  // namespace tonvel
