#include "midi/synth/synth_module.h"

namespace tonvel::synth {

bool engineVersionSupported(int major, int minor, int /*micro*/) {
    // The module is built against major version 2 and calls what 2.2 brought (the sample
    // loading as programs are chosen, the effect groups).
    return major == 2 && minor >= 2;
}

}  // namespace tonvel::synth
