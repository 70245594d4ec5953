#include "dsp/valve.h"

namespace dsp {

ValveSetup setupValve(float leftGrid, float rightGrid, float dryWet)
{
    ValveSetup s;
    const float g = 1.0f - leftGrid;
    s.gridCoef = 0.25f + 0.6f * (1.0f - g * g * g);
    s.gridInput = 1.0f - s.gridCoef;
    const float mix = 0.01f + 0.99f * rightGrid;
    s.valveWeight = 0.1f * mix;
    s.cleanWeight = 4.0f * (1.0f - mix);
    s.wetShare = dryWet;
    s.dryWeight = 4.0f * (1.0f - dryWet);
    return s;
}

} // namespace dsp
