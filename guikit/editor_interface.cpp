/*
 * Holds the knob mode shared by the whole process, circular at first, in a relaxed atomic.
 */
#include "guikit/editor_interface.h"
#include "guikit/ccontrols.h"

#include <atomic>

namespace kvgui {

namespace {
std::atomic<int32> kitKnobMode{CKnobBase::kCircularMode};
}

void setKnobMode(int32 mode) { kitKnobMode.store(mode, std::memory_order_relaxed); }
int32 getKnobMode() { return kitKnobMode.load(std::memory_order_relaxed); }

} // namespace kvgui
