#pragma once
// The ten images of the front panel. Each function returns the finished
// image: one frame, or a vertical strip of frames.
#include "canvas.h"

namespace kv::art {

Surface drawPanel();                 // 101
Surface drawKnobStrip(int variant);  // 102 (variant 0), 103 (variant 1)
Surface drawGrilleStrip(int side);   // 104 (side 0, left), 105 (side 1, right)
Surface drawPowerPanel();            // 106
Surface drawAutogainPanel();         // 107
Surface drawSidechainLever();        // 108
Surface drawMeterStrip(int side);    // 109 (side 0, left), 110 (side 1, right)

Surface drawImage(int id);

// The whole editor face at the default settings: background, every control
// image at its frame for the default value, and the editor's own vector
// views and labels approximated, for previews.
Surface composeEditor(const std::string& imageDir);

} // namespace kv::art
