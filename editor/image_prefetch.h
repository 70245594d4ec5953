#pragma once
// Decoding the panel images (about 48 MB of pixels) takes longer than a host
// should wait for a window. The first editor of the process starts decoding
// them on a background thread; the kit's bitmap cache then hands the same
// pixels to every open of every instance.

namespace kv {

// Starts the background decode once per process; later calls do nothing.
void startPanelImagePrefetch();
// Waits until the background decode has finished (tests and benchmarks).
void waitForPanelImagePrefetch();

} // namespace kv
