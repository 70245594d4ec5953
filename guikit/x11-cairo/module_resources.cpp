// An ELF shared object has no resource store of its own: the program's
// images come from what it registers (registerResources).
#include "guikit/platform.h"

namespace kvgui::platform {

CResourceData moduleResourceData(int32 resourceId)
{
    (void)resourceId;
    return {};
}

} // namespace kvgui::platform
