#pragma once
// Decoding the panel images (about 48 MB of pixels) takes longer than a host
// should wait for a window; a few workers decode them side by side. They
// start at the first editor open of the process, never before: a host that
// only scans the plug-in, or renders without a window, starts no thread and
// decodes nothing. The kit's bitmap cache then hands the same pixels to every
// open of every instance.
//
// Every editor counts as a user from its construction to its destruction;
// when the last one goes (the host closes its last instance) the workers
// stop after the images in progress and are joined, so no thread of ours
// runs when the host unloads the library.

namespace kv {

// An editor exists / is gone. The last release stops and joins the workers.
void retainPanelImagePrefetch();
void releasePanelImagePrefetch();
// Starts the workers if images are left to decode; otherwise does nothing.
// Called by every open (GUI thread).
void startPanelImagePrefetch();
// Waits until the workers have ended (tests and benchmarks).
void waitForPanelImagePrefetch();

} // namespace kv
