/*
 * Turns three control values into the blend weights valveTick applies.
 */
#include "dsp/valve.h"

#include "base/params.h"

namespace dsp {

ValveSetup setupValve(float leftGrid, float rightGrid, float dryWet)
{
    ValveSetup s;
    s.gridCoef = kv::leftGridCoef(leftGrid);
    // Complementing the pole gives the smoother unity DC gain.
    s.gridInput = 1.0f - s.gridCoef;
    const float mix = kv::rightGridShare(rightGrid);
    // A mix of 0.01 gives weights 0.001 and 3.96.
    s.valveWeight = 0.1f * mix;
    s.cleanWeight = 4.0f * (1.0f - mix);
    s.wetShare = dryWet;
    s.dryWeight = 4.0f * (1.0f - dryWet);
    return s;
}

} // namespace dsp
