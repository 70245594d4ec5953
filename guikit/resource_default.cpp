// Built-in resource provider: the plug-in's embedded PNG images.
#include "guikit/cbitmap.h"
#include "resources/resources.h"

namespace kvgui {

CResourceData defaultResourceData(int32 resourceId)
{
    kv::ResourceBlob blob = kv::findResource(resourceId);
    return {blob.data, static_cast<std::size_t>(blob.size)};
}

} // namespace kvgui
