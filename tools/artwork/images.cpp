#include "artwork.h"
#include "layout.h"

#include <stdexcept>
#include <string>

namespace kv::art {

Surface drawImage(int id)
{
    Surface s = [id]() {
        switch (id) {
        case 101: return drawPanel();
        case 102: return drawKnobStrip(0);
        case 103: return drawKnobStrip(1);
        case 104: return drawGrilleStrip(0);
        case 105: return drawGrilleStrip(1);
        case 106: return drawPowerPanel();
        case 107: return drawAutogainPanel();
        case 108: return drawSidechainLever();
        case 109: return drawMeterStrip(0);
        case 110: return drawMeterStrip(1);
        default: throw std::runtime_error("no image " + std::to_string(id));
        }
    }();
    const ImageFormat& img = imageFormat(id);
    if (s.width() != img.width || s.height() != img.height())
        throw std::runtime_error("image " + std::to_string(id) + " has the wrong size");
    return s;
}

} // namespace kv::art
