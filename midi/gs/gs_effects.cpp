/*
 * Finds a system-effect parameter by its low address byte with a linear search of the fixed table.
 * An address not in the table gives nullptr.
 */
#include "midi/gs/gs_effects.h"

#include <algorithm>

namespace tonvel {

const GsEffectParameter* gsEffectParameter(std::uint8_t address) {
    const auto found =
        std::find_if(GS_EFFECT_PARAMETERS.begin(), GS_EFFECT_PARAMETERS.end(),
                     [&](const GsEffectParameter& p) { return p.address == address; });
    return found == GS_EFFECT_PARAMETERS.end() ? nullptr : &*found;
}

}  // namespace tonvel
