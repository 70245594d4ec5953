// The shared object as a module. It has no resource store of its own: the
// program's images come from what it registers (registerResources).
#include "guikit/platform.h"

namespace kvgui::platform {

CResourceData moduleResourceData(int32 resourceId)
{
    (void)resourceId;
    return {};
}

// dlclose runs the static destructors, which join our workers: nothing to hold.
void holdLibrary() {}
void releaseLibrary() {}

} // namespace kvgui::platform
