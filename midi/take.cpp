#include "midi/take.h"

#include <algorithm>
#include <chrono>

#include "midi/gs/gs_data_set.h"
#include "midi/midi_port.h"

namespace tonvel {

std::uint16_t channelsOf(std::span<const TimedMessage> played) {
    std::uint16_t channels = 1;
    for (const TimedMessage& message : played) {
        if (!message.bytes.empty() && message.bytes.front() < 0xF0) {
            channels = static_cast<std::uint16_t>(channels | 1u << (message.bytes.front() & 0x0F));
        }
    }
    return channels;
}

std::vector<std::uint8_t> takeFile(const TakeLead& lead, std::vector<TimedMessage> played) {
    // What a player handed over ahead of its time stands at that time, among what went at once.
    std::stable_sort(
        played.begin(), played.end(),
        [](const TimedMessage& a, const TimedMessage& b) { return a.seconds < b.seconds; });
    // What a module needs first, a module's pause apart, then the music after it.
    std::vector<TimedMessage> file;
    file.reserve(1 + lead.messages.size() + played.size());
    double at = 0.0;
    const double pause = std::chrono::duration<double>(BETWEEN_MESSAGES).count();
    file.push_back({at, std::vector<std::uint8_t>(GsResetMessage.begin(), GsResetMessage.end())});
    at += pause + std::chrono::duration<double>(START_RESET_WAIT).count();
    for (const auto& message : lead.messages) {
        file.push_back({at, message});
        at += pause;
    }
    for (TimedMessage& message : played) {
        file.push_back({at + message.seconds, std::move(message.bytes)});
    }
    return writeMidiFile(file, lead.tempo);
}

}  // namespace tonvel
