#include "guikit/cbitmap.h"
#include "guikit/cdrawcontext.h"
#include "guikit/platform.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace kvgui {

namespace {

std::atomic<ResourceProvider> provider{nullptr};   // a test's own images
std::atomic<ResourceProvider> registered{nullptr}; // the program's images

// Decoded images by resource, shared by every bitmap of the process and kept
// until the library is unloaded. The bytes' address is part of the key, so
// a test that installs other bytes under a known id gets its own image.
// The lock only guards the map: each image decodes under its own once-flag,
// so different images decode in parallel and a second asker of the same
// image waits for the first decode instead of repeating it.
struct DecodedImage {
    std::once_flag decodeOnce;
    std::shared_ptr<const IPlatformBitmap> image;
};
struct DecodedCache {
    std::mutex mutex;
    std::map<std::tuple<int32, const unsigned char*, std::size_t>, std::shared_ptr<DecodedImage>>
        images;
};

DecodedCache& cache()
{
    static DecodedCache instance;
    return instance;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

} // namespace

ResourceProvider registerResources(ResourceProvider newProvider)
{
    return registered.exchange(newProvider);
}

ResourceProvider setResourceProvider(ResourceProvider newProvider)
{
    return provider.exchange(newProvider);
}

CResourceData findResourceData(int32 resourceId)
{
    if (ResourceProvider p = provider.load())
        return p(resourceId);
    if (ResourceProvider r = registered.load()) {
        const CResourceData found = r(resourceId);
        if (found.data)
            return found;
    }
    return platform::moduleResourceData(resourceId);
}

bool readPngSize(const unsigned char* data, std::size_t size, int32& width, int32& height)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature, then the first chunk: length (13), "IHDR", width, height.
    if (!data || size < 8 + 8 + 13 || std::memcmp(data, signature, 8) != 0)
        return false;
    if (bigEndian32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    std::uint32_t w = bigEndian32(data + 16);
    std::uint32_t h = bigEndian32(data + 20);
    // PNG limits dimensions to 2^31 - 1; zero is invalid.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
        return false;
    width = static_cast<int32>(w);
    height = static_cast<int32>(h);
    return true;
}

CBitmap::CBitmap(int32 resourceId) : resourceId(resourceId), bytes(findResourceData(resourceId))
{
    int32 w = 0, h = 0;
    if (readPngSize(bytes.data, bytes.size, w, h)) {
        width = w;
        height = h;
    } else {
        bytes = CResourceData{};
    }
}

const IPlatformBitmap* CBitmap::getPlatformBitmap()
{
    if (decoded)
        return decoded.get();
    if (!bytes.data)
        return nullptr;
    DecodedCache& c = cache();
    std::shared_ptr<DecodedImage> entry;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        auto& slot = c.images[std::make_tuple(resourceId, bytes.data, bytes.size)];
        if (!slot)
            slot = std::make_shared<DecodedImage>();
        entry = slot;
    }
    // A failed decode is remembered too (as null), so it is tried once.
    std::call_once(entry->decodeOnce,
                   [&] { entry->image = platform::decodePng(bytes.data, bytes.size); });
    decoded = entry->image;
    return decoded.get();
}

void CBitmap::draw(CDrawContext* context, const CRect& destRect, const CPoint& offset, float alpha)
{
    if (context)
        context->drawBitmap(this, destRect, offset, alpha);
}

} // namespace kvgui
