// Font names resolved through fontconfig: "Verdana" or "Arial" become the
// installed face fontconfig substitutes for them (DejaVu Sans on a plain
// Debian); a name nothing matches falls back to the sans face.
#include "guikit/platform.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

namespace {

// cairo, pixman and fontconfig keep caches for the life of their libraries
// and never free them. When the host itself does not use them, they would
// be unloaded with this library and those caches lost at every load and
// unload of the plug-in (a host's scan, say). Marked to stay loaded, they
// keep their caches and reuse them when the plug-in comes back.
struct KeepSystemLibrariesLoaded {
    KeepSystemLibrariesLoaded()
    {
        for (const char* name : {"libcairo.so.2", "libpixman-1.so.0", "libfontconfig.so.1"})
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // no new library is loaded
    }
} keepSystemLibrariesLoaded;

} // namespace

namespace kvgui::platform {

std::string resolveFontFamily(const char* name, int32 style)
{
    static std::mutex mutex;
    static std::map<std::pair<std::string, int32>, std::string> resolved;

    const std::string key = name && *name ? name : "sans-serif";
    std::lock_guard<std::mutex> lock(mutex);
    auto it = resolved.find({key, style});
    if (it != resolved.end())
        return it->second;

    std::string family;
    if (FcPattern* pattern = FcPatternCreate()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.c_str()));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern, FC_WEIGHT,
                            (style & kBoldFace) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT,
                            (style & kItalicFace) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                FcChar8* value = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
                    family = reinterpret_cast<const char*>(value);
                FcPatternDestroy(match);
            }
        }
        FcPatternDestroy(pattern);
    }
    if (family.empty())
        family = "sans-serif"; // cairo's own fallback face
    resolved.emplace(std::make_pair(key, style), family);
    return family;
}

} // namespace kvgui::platform
