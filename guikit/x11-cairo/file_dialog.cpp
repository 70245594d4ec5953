/*
 * Lets the user pick a file or folder by running an external dialog program and reading the path
 * it prints. runFileDialog() finds the program, turns the request into an argument vector, and
 * hands it to runChild(), which collects the output while calling the request's pump. A save may
 * go round again: when adding the default extension leads to another existing file, a second child
 * asks about it, and a refusal reopens the chooser. Exit status 0 with a non-empty path is the one
 * result taken as a choice.
 */
#include "guikit/x11-cairo/file_dialog.h"
#include "guikit/cfileselector.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvgui::platform::dialog {

namespace {

std::string patternsOf(const FileDialogRequest& r)
{
    std::string patterns;
    for (const auto& f : r.filters) {
        if (!patterns.empty())
            patterns += ' ';
        patterns += "*." + f.second;
    }
    return patterns;
}

// Builds the path the dialog opens at. The added slash marks the directory as a folder to open,
// not a file to select: "/home/a" becomes "/home/a/", and for a save with the name "x.txt" it
// becomes "/home/a/x.txt". Without a directory a save starts from the bare name, and the other
// styles give an empty string.
std::string startPath(const FileDialogRequest& r)
{
    std::string path = r.initialDirectory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (r.style == FileDialogRequest::kSave)
        path += r.defaultSaveName;
    return path;
}

// Follows links and counts folders too. A path that cannot be examined, such as a link to nothing,
// counts as absent.
bool fileExists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

std::string chomp(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

// Each value is joined to its option with "=", and no shell splits the vector, so a title with
// spaces or a leading dash stays one argument.
std::vector<std::string> zenityArguments(const FileDialogRequest& r)
{
    std::vector<std::string> a{"zenity", "--file-selection"};
    if (!r.title.empty())
        a.push_back("--title=" + r.title);
    if (r.style == FileDialogRequest::kSave) {
        a.push_back("--save");
        // runFileDialog() relies on this question: it does not ask again when the returned path is
        // used unchanged.
        a.push_back("--confirm-overwrite");
    } else if (r.style == FileDialogRequest::kDirectory) {
        a.push_back("--directory");
    }
    const std::string start = startPath(r);
    if (!start.empty())
        a.push_back("--filename=" + start);
    // A filter labelled "Preset" with extension "fxp" gives "Preset (*.fxp) | *.fxp"; with an
    // empty label the extension stands in for it.
    for (const auto& f : r.filters)
        a.push_back("--file-filter=" + (f.first.empty() ? f.second : f.first) + " (*." +
                    f.second + ") | *." + f.second);
    return a;
}

std::vector<std::string> kdialogArguments(const FileDialogRequest& r)
{
    std::vector<std::string> a{"kdialog"};
    if (!r.title.empty()) {
        a.push_back("--title");
        a.push_back(r.title);
    }
    switch (r.style) {
    case FileDialogRequest::kSave: a.push_back("--getsavefilename"); break;
    case FileDialogRequest::kDirectory: a.push_back("--getexistingdirectory"); break;
    default: a.push_back("--getopenfilename"); break;
    }
    std::string start = startPath(r);
    // The start path and the filter are positional, so a start must be present even when there is
    // none to suggest; otherwise the filter would be read as the path.
    a.push_back(start.empty() ? std::string(".") : start);
    if (r.style != FileDialogRequest::kDirectory && !r.filters.empty()) {
        // One filter argument covers everything: the label of the first filter with the patterns
        // of all, as in "Preset (*.fxp *.fxb)".
        const auto& f = r.filters.front();
        std::string filter = (f.first.empty() ? f.second : f.first) + " (" + patternsOf(r) + ")";
        a.push_back(filter);
    }
    return a;
}

std::vector<std::string> confirmArguments(Program program, const std::string& title,
                                          const std::string& path)
{
    const std::string question = "A file named \"" + path + "\" already exists. Replace it?";
    if (program == Program::kKdialog)
        return {"kdialog", "--title", title, "--warningyesno", question};
    return {"zenity", "--question", "--title=" + title, "--text=" + question};
}

std::string findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes the end so that a trailing colon counts as an empty entry. For
    // "/bin:" the second round starts at 5, equal to the size, and looks in the current directory.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) // push_back: GCC 12 -O3 flags `dir = "."` (-Wrestrict, a false alarm)
            dir.push_back('.');
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

int runChild(const std::vector<std::string>& args, std::string& output,
             const std::function<void()>& pump)
{
    if (args.empty())
        return -1;
    // These pointers borrow from args, which therefore has to stay unchanged until the spawn has
    // returned. The list must end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);

    int out[2];
    // Both ends close on exec in any child. The dup2 below gives this child a copy as standard
    // output without that flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The host's own descriptors (devices, sockets) are none of the dialog's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read below would never see the end of the output.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return -1;
    }
    output.clear();
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        // The 30 ms timeout sets the pace of pump; while output is waiting, reading goes first.
        const int ready = poll(&fd, 1, 30);
        if (ready > 0) {
            char buf[4096];
            // Reading continues past the size cap, so a talkative child cannot block on a full
            // pipe. The check comes before the append, so at most 65535 + 4096 = 69631 bytes are
            // kept.
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0) {
                // A path, not a stream: anything beyond 64 KiB is not one.
                if (output.size() < 65536)
                    output.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        if (pump)
            pump();
    }
    close(out[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie; a signal merely restarts the
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, just like one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kvgui::platform::dialog

namespace kvgui::platform {

bool fileDialogAvailable()
{
    return !dialog::findProgram("zenity").empty() || !dialog::findProgram("kdialog").empty();
}

// Leaves path untouched whenever it returns false, which covers a cancelled dialog, a failed one
// and no dialog program at all.
bool runFileDialog(const FileDialogRequest& request, std::string& path)
{
    using namespace dialog;
    Program program;
    if (!findProgram("zenity").empty())
        program = Program::kZenity;
    else if (!findProgram("kdialog").empty())
        program = Program::kKdialog;
    else
        return false;
    const std::vector<std::string> args =
        program == Program::kZenity ? zenityArguments(request) : kdialogArguments(request);
    for (;;) {
        std::string out;
        if (runChild(args, out, request.pump) != 0)
            return false;
        std::string chosen = chomp(out);
        if (chosen.empty())
            return false;
        if (request.style != FileDialogRequest::kSave) {
            path = chosen;
            return true;
        }
        // The dialog confirmed overwriting what it returned; when the
        // extension makes that another file, that file is asked about.
        const std::string target = CNewFileSelector::withExtension(chosen, request.defaultExtension);
        // No second question is needed if the extension changed nothing or nothing exists at the
        // new path.
        if (target == chosen || !fileExists(target)) {
            path = target;
            return true;
        }
        std::string ignored;
        // Any status but 0, including -1 when the question could not be run, counts as a no and
        // leads back to the chooser.
        if (runChild(confirmArguments(program, request.title, target), ignored, request.pump) == 0) {
            path = target;
            return true;
        }
        // Not replaced: choose again.
    }
}

} // namespace kvgui::platform
