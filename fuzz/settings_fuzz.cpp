// Any bytes as a settings file: loading, reading and writing never fail, and the written store
// reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tonvel::SettingsFile store;
    store.loadText(text);
    store.readInteger("window", "height", 197);
    store.readInteger("Dev", "Dev_num", 0);
    store.readString("dev", "gakki", "none");
    for (const auto& [key, value] : store.sectionEntries("synth")) {
        tonvel::parseSettingsInteger(value);
    }
    store.writeInteger("window", "Height", 300);
    store.writeString("dev", "gakki", std::string(text.substr(0, 40)));

    const std::string written = store.text();
    tonvel::SettingsFile again;
    again.loadText(written);
    if (again.text() != written || again.readInteger("window", "height", 0) != 300) {
        std::abort();
    }
    return 0;
}
