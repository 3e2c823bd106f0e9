#include "midi/midi_out_driver.h"

#include <thread>

#include "midi/waits.h"

namespace tonvel {

std::string cutDeviceName(const std::string& name) {
    constexpr std::size_t MAX_NAME_BYTES = 31;
    if (name.size() <= MAX_NAME_BYTES) {
        return name;
    }
    std::size_t end = MAX_NAME_BYTES;
    // Step back over continuation bytes so that the cut lands on a character boundary.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

void ThreadWaits::wait(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace tonvel
