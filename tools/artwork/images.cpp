/*
 * Maps an image id to the routine that draws it and checks the result against the format table. An
 * unknown id throws before the table is consulted, and a surface whose size differs from its entry
 * is never returned.
 */
#include "artwork.h"
#include "layout.h"

#include <stdexcept>
#include <string>

namespace kv::art {

Surface drawImage(int id)
{
    // Surface has no default constructor and cannot be assigned, so the switch sits in a lambda
    // that initialises s directly.
    Surface s = [id]() {
        switch (id) {
        case kBackgroundImage: return drawPanel();
        case kKnobImage: return drawKnobStrip(0);
        case kKnobImage2: return drawKnobStrip(1);
        case kLeftGridImage: return drawGrilleStrip(0);
        case kRightGridImage: return drawGrilleStrip(1);
        case kPowerImage: return drawPowerPanel();
        case kAutogainImage: return drawAutogainPanel();
        case kSidechainImage: return drawSidechainLever();
        case kLeftMeterImage: return drawMeterStrip(0);
        case kRightMeterImage: return drawMeterStrip(1);
        default: throw std::runtime_error("no image " + std::to_string(id));
        }
    }();
    const ImageFormat& img = imageFormat(id); // every id above is in the table
    if (s.width() != img.width || s.height() != img.height())
        throw std::runtime_error("image " + std::to_string(id) + " has the wrong size");
    return s;
}

} // namespace kv::art
