// The user's files on Linux: XDG folders, non-blocking reads of regular
// files only, and replacing a file through a temporary file and rename.
#include "guikit/userfiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvgui::userfiles {

namespace {

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

// Writes all of data, retrying after signals; false on any error.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates a new file beside `target` under a name nobody uses; the
// descriptor, or -1 (name empty).
int createTemporaryBeside(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, ".kv-save-%ld-%u-%lx.tmp", static_cast<long>(getpid()),
                      counter.fetch_add(1, std::memory_order_relaxed),
                      static_cast<unsigned long>(std::time(nullptr)));
        name = folder.empty() ? std::string(leaf) : joinPath(folder, leaf);
        // 0666 less the umask, as for any file the user creates.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST && errno != EINTR)
            break;
    }
    name.clear();
    return -1;
}

} // namespace

std::string dataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(xdg))
        return xdg;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : joinPath(home, ".local/share");
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

bool isFolder(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (::mkdir(path.c_str(), 0777) == 0) // less the umask
        return true;
    return errno == EEXIST && isFolder(path);
}

bool readRegularFile(const std::string& path, std::string& content, std::size_t maxBytes)
{
    content.clear();
    // O_NONBLOCK: opening a named pipe or a device must not wait for a peer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        content.resize(maxBytes);
        std::size_t got = 0;
        while (got < maxBytes) {
            const ssize_t n = ::read(fd, content.data() + got, maxBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        content.resize(ok ? got : 0);
    }
    ::close(fd);
    return ok;
}

bool replaceTextFile(const std::string& chosen, std::string_view text)
{
    if (chosen.empty())
        return false;
    // A link to a preset kept elsewhere stays a link: the file it names is
    // the one replaced, beside itself. (A link that names nothing is
    // replaced by the file.)
    std::string path = chosen;
    struct stat link{};
    if (::lstat(chosen.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(chosen.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::string temporary;
    const int fd = createTemporaryBeside(path, temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    struct stat target{};
    if (::stat(path.c_str(), &target) == 0) {
        // Only a regular file is ever replaced (not a folder, pipe or device).
        ok = S_ISREG(target.st_mode) && ::fchmod(fd, target.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, text);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name on disk too; the file itself is already safe.
    const std::string folder = folderOf(path);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace kvgui::userfiles
