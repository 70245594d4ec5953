#pragma once
// The front-panel images (PNG files, ids from panel_layout.h) carried inside
// the plug-in. On Linux the bytes are linked into the library and the editor
// registers this lookup with the kit; on Windows they are resources of the DLL.

namespace kv {

struct ResourceBlob {
    const unsigned char* data; // the PNG file's bytes, or nullptr
    unsigned long size;        // in bytes, 0 when data is nullptr
};

// The embedded PNG with the given id, or {nullptr, 0} if there is none.
ResourceBlob findResource(int id);

} // namespace kv
