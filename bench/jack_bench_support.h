#pragma once

// What the benchmarks through the real program on a JACK server share.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <cstdio>

#include "midi/jack/jack_backend.h"
#include "midi/system_driver.h"
#include "support/e2e_session.h"

namespace tonvel::bench {

/// The value below which the share p of the values lies (nearest rank).
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

/// Where a JACK port stands in the program's device list, which lists the JACK ports in the
/// server's order; -1 when it is not there.
inline int jackDevicePosition(const std::string& port) {
    auto jack = driverOver(jack::makeBackend());
    for (std::uint32_t id = 0; id < jack->deviceCount(); ++id) {
        std::string name;
        jack->productName(id, name);
        if (name == port) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

/// Starts the session's X server and JACK server at the period given; false, with a line on
/// standard error naming the benchmark, when this machine cannot.
inline bool startServices(test::E2ESession& session, int period, const char* benchmark) {
    if (const std::string missing = test::E2ESession::missingTools(); !missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", benchmark, missing.c_str());
        return false;
    }
    if (!session.startServices(period)) {
        std::fprintf(stderr, "%s: %s\n", benchmark, session.failure().c_str());
        return false;
    }
    return true;
}

}  // namespace tonvel::bench
