/*
 * Splits and joins paths by the platform's separators and creates chains of folders; on Windows
 * both slashes split a path, but joining adds a backslash.
 */
#include "guikit/userfiles.h"

namespace kvgui::userfiles {

namespace {
#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
constexpr char kSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kSeparator = '/';
#endif
} // namespace

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (kSeparators.find(folder.back()) != std::string_view::npos)
        return folder + name;
    return folder + kSeparator + name;
}

std::string folderOf(const std::string& path)
{
    const std::size_t last = path.find_last_of(kSeparators);
    if (last == std::string::npos)
        return {};
    // Keeps the root's separator, since an empty result would mean that the path names no folder.
    if (last == 0)
        return path.substr(0, 1);
#ifdef _WIN32
    if (last == 2 && path[1] == ':') // "C:\preset.kvx": the drive's root
        return path.substr(0, 3);
#endif
    return path.substr(0, last);
}

std::string nameOf(const std::string& path)
{
    const std::size_t last = path.find_last_of(kSeparators);
    return last == std::string::npos ? path : path.substr(last + 1);
}

bool makeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    if (isFolder(path))
        return true;
    const std::string parent = folderOf(path);
    // Missing folders are made from the top down: for a/b/c first a, then a/b, then a/b/c. The
    // comparison with path stops the recursion at the root, which is its own parent.
    if (!parent.empty() && parent != path && !makeFolders(parent))
        return false;
    return makeFolder(path);
}

} // namespace kvgui::userfiles
