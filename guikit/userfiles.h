#pragma once
// The user's own files, for commands that keep documents (presets): where
// they live, and reading and writing them so that a bad file or a failing
// disk costs nothing. Paths are UTF-8. GUI thread (any thread is safe, but
// these block on the disk).
#include <cstddef>
#include <string>
#include <string_view>

namespace kvgui::userfiles {

// The folder programs keep the user's data in: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share (Linux); the roaming application data
// folder (Windows). Empty if it cannot be found. It may not exist yet.
std::string dataHome();
// The user's home folder (Linux) or documents folder (Windows); empty if
// it cannot be found.
std::string homeFolder();

// `folder` and `name` joined with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder part of a path (without its last separator; "/" for a file in
// the root), empty if the path names no folder.
std::string folderOf(const std::string& path);
// The part after the last separator.
std::string nameOf(const std::string& path);

bool isFolder(const std::string& path);
// Creates the folder and any missing folders above it; true when it exists
// as a folder afterwards.
bool makeFolders(const std::string& path);
// Creates the one folder (the folder above it must exist); true when it
// exists as a folder afterwards, made now or already there.
bool makeFolder(const std::string& path);

// Reads at most maxBytes from the start of a regular file into content
// (anything longer is cut). Anything else (a folder, a named pipe, a device,
// a missing or unreadable file) fails at once without blocking, and leaves
// content empty.
bool readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes);

// Writes text as a text file of the platform (on Windows each line feed is
// stored as CR LF) to path, creating it or replacing what is there, so that
// the file afterwards holds either the whole new text or, on any failure,
// exactly what it held before: the text goes to a temporary file beside the
// target, every write, the flush and the close are checked, and only then
// does the temporary file take the target's name. On failure no temporary
// file remains. A replaced file keeps its mode bits (Linux).
bool replaceTextFile(const std::string& path, std::string_view text);

} // namespace kvgui::userfiles
