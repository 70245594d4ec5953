// Built-in resource provider when the plug-in's images are not linked in.
#include "guikit/cbitmap.h"

namespace kvgui {

CResourceData defaultResourceData(int32 resourceId)
{
    (void)resourceId;
    return {};
}

} // namespace kvgui
