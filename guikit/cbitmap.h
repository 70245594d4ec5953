#pragma once
// Bitmaps from PNG resources.
//
// Creating a CBitmap only reads the width and height from the PNG header; the
// pixels are decoded the first time the bitmap is drawn, and the decoded
// image is shared by every CBitmap of the same resource in the process (each
// plug-in instance creates its editor, and with it the background bitmap,
// while the host creates the instance, so creation must stay cheap).
// Decoded images are kept for the life of the process.
#include "guikit/cbase.h"

#include <cstddef>
#include <memory>

namespace kvgui {

class CDrawContext;

// Bytes of an embedded resource; data null if there is no such resource.
struct CResourceData {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Where CBitmap finds the PNG bytes of a resource id. The bytes must stay
// valid and unchanged for the life of the process.
using ResourceProvider = CResourceData (*)(int32 resourceId);
// The images of the program that uses the kit: it registers where its PNG
// bytes live (a table linked into the library, say) before it makes
// bitmaps. An id it does not know is looked up in the module's own store
// where the system has one (Windows: resources of type "PNG"). Null
// unregisters; returns the previous.
ResourceProvider registerResources(ResourceProvider provider);
// Replaces both of the above with one provider, for tests that bring their
// own images (null restores them); returns the previous.
ResourceProvider setResourceProvider(ResourceProvider provider);
CResourceData findResourceData(int32 resourceId);

// Width and height from a PNG header (IHDR) without decoding. False if the
// bytes are not a PNG.
bool readPngSize(const unsigned char* data, std::size_t size, int32& width, int32& height);

// Pixels decoded by the back end.
class IPlatformBitmap {
public:
    virtual ~IPlatformBitmap() = default;
    virtual int32 getWidth() const = 0;
    virtual int32 getHeight() const = 0;
};

class CBitmap : public CBaseObject {
public:
    // A bitmap of the PNG resource with this id. A missing or broken
    // resource gives a bitmap of size 0 x 0 that draws nothing.
    explicit CBitmap(int32 resourceId);

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    int32 getResourceId() const { return resourceId; }
    bool isLoaded() const { return width > 0 && height > 0; }

    // Draws the part of the bitmap that starts at `offset` into destRect.
    void draw(CDrawContext* context, const CRect& destRect, const CPoint& offset = CPoint(),
              float alpha = 1.0f);

    // The decoded pixels (decoded on first call, shared); null if the
    // resource cannot be decoded. GUI thread.
    const IPlatformBitmap* getPlatformBitmap();

private:
    int32 resourceId;
    CResourceData bytes;
    CCoord width = 0;
    CCoord height = 0;
    std::shared_ptr<const IPlatformBitmap> decoded;
};

} // namespace kvgui
