/*
 * Turns audio files into blocks of stereo floats, and blocks of stereo floats into audio files, on
 * top of libsndfile and POSIX descriptors. Reading goes through openRegularFile to a libsndfile
 * handle, or takes samples from a demo buffer when there is no handle. Writing goes to a
 * PendingFile's temporary name: the descriptor is released to the writer, the writer closes it,
 * and only then does commit() rename the file into place. Errors surface as RenderError, with
 * errno values worded by plainError, so errno has to be saved before any cleanup call can change
 * it.
 */
#include "files.h"

#include "demo_signal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kvrender {

namespace fs = std::filesystem;

// Common errors get fixed wording and the rest fall back to strerror. The result is a sentence
// fragment without a full stop, made to follow a "cannot ...: " prefix.
std::string plainError(int err)
{
    switch (err) {
    case ENOENT:
        return "no such file or folder";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file would grow beyond the size allowed";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EROFS:
        return "the disk is read-only";
    case EISDIR:
        return "it is a folder";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case EIO:
        return "the disk reported an input/output error";
    default:
        break;
    }
    std::string text = std::strerror(err);
    // The text follows a colon, so its first letter goes to lower case: "Too many open files"
    // becomes "too many open files". Only ASCII capitals are touched.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// The caller owns the returned descriptor. An empty `what` leaves its word out of the message,
// giving "cannot read 'x': ..."; it must not be null, since its first character is tested.
int openRegularFile(const std::string& path, const char* what)
{
    // O_NONBLOCK: opening a named pipe with no writer would wait for ever.
    const std::string prefix =
        std::string("cannot read ") + (*what ? std::string(what) + " " : std::string()) + "'" + path + "': ";
    // O_NOCTTY stops a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw RenderError(prefix + plainError(errno));
    // Zeroed so that a failing fstat leaves a mode of 0, which the message below reports as "not a
    // regular file". The check uses the descriptor rather than the path, so it concerns the very
    // file that was opened.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw RenderError(prefix + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file"));
    }
    // Non-blocking mode was wanted only for the open itself; the descriptor is handed on in
    // ordinary blocking mode. If the flags cannot be read, they are left as they are.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The roles serve only the message, which names `b` as the file to change. With roles "input" and
// "output" it reads: the output 'x' is the input file; name another output.
void refuseSameFile(const std::string& a, const char* roleA, const std::string& b, const char* roleB)
{
    // An empty name stands for no file here, so there is nothing to compare.
    if (a.empty() || b.empty())
        return;
    struct stat sa {}, sb {};
    bool same = false;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        // Device and inode together identify a file, so symbolic links, hard links and different
        // spellings of one path all match.
        same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    } else {
        std::error_code e1, e2;
        // At least one name could not be examined, often an output that does not exist yet, so the
        // paths are compared instead. weakly_canonical resolves the part that exists and tidies
        // the rest: "./new.wav" and "new.wav" come out equal. If either path cannot be resolved,
        // the two count as different.
        fs::path ca = fs::weakly_canonical(fs::absolute(a, e1), e1);
        fs::path cb = fs::weakly_canonical(fs::absolute(b, e2), e2);
        same = !e1 && !e2 && ca == cb;
    }
    if (same)
        throw RenderError(std::string("the ") + roleB + " '" + b + "' is the " + roleA +
                          " file; name another " + roleB);
}

// --- pending files -------------------------------------------------------------

PendingFile::PendingFile(const std::string& path) : target(path)
{
    // Each round tries another name: for process 123 and target "a.wav" these are "a.wav.part123",
    // "a.wav.part123-1" and so on up to "-99". Only a name already taken leads to another try;
    // other errors end the loop with errno intact for the message.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Built from the full target path, so the temporary file is in the target's own folder and
        // the later rename stays within one file system.
        temp = target;
        temp += ".part";
        temp += std::to_string(::getpid());
        if (attempt) {
            temp += '-';
            temp += std::to_string(attempt);
        }
        // O_EXCL makes the open fail on an existing file or link instead of writing into it. The
        // process's umask narrows mode 0666.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw RenderError("cannot write '" + target + "': " + plainError(errno));
}

// Covers every exit without a completed commit(), including exceptions. The descriptor is closed
// here only if nobody took it with release().
PendingFile::~PendingFile()
{
    if (fd >= 0)
        ::close(fd);
    if (!committed)
        ::unlink(temp.c_str());
}

// Setting fd to -1 keeps commit() and the destructor from closing a descriptor that now belongs to
// the caller. The temporary name stays with this object, which still renames or removes it.
int PendingFile::release()
{
    int taken = fd;
    fd = -1;
    return taken;
}

void PendingFile::commit()
{
    // Closing can report a write error that was delayed until now, so it is checked before the
    // target is touched. After release() this step is skipped, and the caller must have closed the
    // descriptor already.
    if (fd >= 0) {
        int result = ::close(fd);
        fd = -1;
        if (result != 0)
            throw RenderError("cannot write '" + target + "': " + plainError(errno));
    }
    // The rename replaces an existing target in one step, so other programs see either the old
    // file or the complete new one.
    if (std::rename(temp.c_str(), target.c_str()) != 0)
        throw RenderError("cannot move the result to '" + target + "': " + plainError(errno));
    // Set last: if the close or the rename throws, the destructor still removes the temporary
    // file.
    committed = true;
}

void replaceFile(const std::string& target, const std::vector<unsigned char>& bytes, const char* what)
{
    PendingFile pending(target);
    int fd = pending.release();
    std::size_t done = 0;
    // write() may accept only part of the data, so the loop goes on from `done`. An empty `bytes`
    // skips it and produces an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno; it is reported as a full disk rather than
            // repeated without end. The error is saved first because close() may overwrite errno.
            int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw RenderError(std::string("cannot write the ") + what + " to '" + target + "': " +
                              plainError(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // EINVAL means the descriptor does not support syncing, which is accepted. Other failures stop
    // here, before the rename.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        int err = errno;
        ::close(fd);
        throw RenderError(std::string("cannot write the ") + what + " to '" + target + "': " +
                          plainError(err));
    }
    if (::close(fd) != 0)
        throw RenderError(std::string("cannot write the ") + what + " to '" + target + "': " +
                          plainError(errno));
    pending.commit();
}

// --- reading ---------------------------------------------------------------------

namespace {
// `err` matters only for SF_ERR_SYSTEM, where libsndfile passes on a failure of the operating
// system; the other codes describe the contents of the file.
std::string openProblem(int code, int err)
{
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "not a WAV, FLAC or AIFF file that can be read";
    case SF_ERR_MALFORMED_FILE:
        return "the file is damaged";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "its sample encoding is not supported";
    case SF_ERR_SYSTEM:
        return plainError(err);
    default:
        return "not an audio file that can be read";
    }
}
} // namespace

AudioSource AudioSource::openFile(const std::string& path)
{
    AudioSource s;
    s.name = path;
    int fd = openRegularFile(path, "");
    SF_INFO info{};
    // Cleared so that a value read after a failed open does not come from some earlier call.
    errno = 0;
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it too. From here on, the
    // checks below can simply throw: the destructor of `s` closes the file.
    s.file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!s.file) {
        int err = errno;
        // With no handle to ask, a null argument makes sf_error report the last failed open.
        int code = sf_error(nullptr);
        ::close(fd);
        throw RenderError("cannot read '" + path + "': " + openProblem(code, err));
    }
    // read() depends on this limit, as it handles one or two channels only.
    if (info.channels < 1 || info.channels > 2)
        throw RenderError("'" + path + "' has " + std::to_string(info.channels) +
                          " channels; mono or stereo only");
    // The plug-in takes any rate a host may set; beyond these the file is
    // more likely damaged than real.
    if (info.samplerate < 8000 || info.samplerate > 768000)
        throw RenderError("'" + path + "' claims a sample rate of " +
                          std::to_string(info.samplerate) + " Hz; 8000 to 768000 Hz only");
    s.channels = info.channels;
    s.sampleRate = info.samplerate;
    s.claimed = info.frames > 0 ? static_cast<long long>(info.frames) : 0;
    return s;
}

AudioSource AudioSource::demo(int rate, double seconds)
{
    AudioSource s;
    s.name = "the demo";
    s.sampleRate = rate;
    s.demoSamples = makeDemoSignal(rate, seconds);
    // The buffer is interleaved stereo, so frames are half its sample count.
    s.claimed = static_cast<long long>(s.demoSamples.size() / 2);
    return s;
}

AudioSource::AudioSource(AudioSource&& o) noexcept
    : name(std::move(o.name)), file(o.file), channels(o.channels), sampleRate(o.sampleRate),
      claimed(o.claimed), demoSamples(std::move(o.demoSamples)), demoPos(o.demoPos),
      scratch(std::move(o.scratch))
{
    // Both objects hold the same handle at this point; clearing the source leaves exactly one of
    // them to close it.
    o.file = nullptr;
}

AudioSource::~AudioSource()
{
    if (file)
        sf_close(file);
}

// Without a libsndfile handle the source is the demo. Both buffers need room for `frames` values.
std::size_t AudioSource::read(float* left, float* right, std::size_t frames)
{
    if (!file) {
        std::size_t n = std::min(frames, demoSamples.size() / 2 - demoPos);
        for (std::size_t k = 0; k < n; ++k) {
            left[k] = demoSamples[2 * (demoPos + k)];
            right[k] = demoSamples[2 * (demoPos + k) + 1];
        }
        demoPos += n;
        return n;
    }
    // Sized by the block asked for, so memory depends on the caller and not on the length in the
    // header.
    scratch.resize(frames * static_cast<std::size_t>(channels));
    sf_count_t got = sf_readf_float(file, scratch.data(), static_cast<sf_count_t>(frames));
    // A short count is normal at the end of the file; only the handle's error state tells damage
    // from the end.
    if (got < static_cast<sf_count_t>(frames) && sf_error(file) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read the samples of '" + name + "': the file is damaged");
    if (got <= 0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(got);
    for (std::size_t k = 0; k < n; ++k) {
        // In mono the index is k and the right channel copies the left; in stereo, frame k sits at
        // 2k and 2k + 1.
        left[k] = scratch[k * static_cast<std::size_t>(channels)];
        right[k] = channels == 2 ? scratch[2 * k + 1] : left[k];
    }
    return n;
}

// --- writing ---------------------------------------------------------------------

namespace {
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The dot must come after the last slash: "Mix.WAV" gives "wav", while "takes.v2/mix" gives an
// empty string.
std::string extensionOf(const std::string& path)
{
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}
} // namespace

int outputFormat(const std::string& path, int bits)
{
    const std::string ext = extensionOf(path);
    int container = 0;
    if (ext == "wav")
        container = SF_FORMAT_WAV;
    else if (ext == "flac")
        container = SF_FORMAT_FLAC;
    else if (ext == "aif" || ext == "aiff")
        container = SF_FORMAT_AIFF;
    else
        throw RenderError("cannot tell the output format of '" + path + "' (use .wav, .flac or .aiff)");
    // -32 is an internal mark for float; it matches no case below and so reaches the default,
    // keeping it apart from 32, which means integers.
    if (bits == 0)
        bits = container == SF_FORMAT_FLAC ? 24 : -32;
    int subtype = 0;
    switch (bits) {
    case 16:
        subtype = SF_FORMAT_PCM_16;
        break;
    case 24:
        subtype = SF_FORMAT_PCM_24;
        break;
    case 32:
        subtype = SF_FORMAT_PCM_32;
        break;
    default:
        subtype = SF_FORMAT_FLOAT;
        break;
    }
    if (container == SF_FORMAT_FLAC && (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_PCM_32))
        throw RenderError("FLAC holds 16 or 24 bits (--bits 16 or 24) for '" + path + "'");
    // Container and sample format occupy separate bits, so formatName can mask the latter out
    // again.
    return container | subtype;
}

// Relies on float being the only non-integer sample format that outputFormat returns.
bool isIntegerFormat(int format) { return (format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT; }

std::string formatName(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return "16-bit";
    case SF_FORMAT_PCM_24:
        return "24-bit";
    case SF_FORMAT_PCM_32:
        return "32-bit";
    default:
        return "32-bit float";
    }
}

// `pending` is built first, so an unwritable folder fails before libsndfile is involved.
AudioSink::AudioSink(const std::string& path, int rate, int format) : pending(path)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    // libsndfile is to close this descriptor, so `pending` must give it up or it would be closed
    // twice.
    int fd = pending.release();
    errno = 0;
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        int err = errno;
        ::close(fd);
        throw RenderError("cannot write '" + path + "': " +
                          (err ? plainError(err) : std::string("the format cannot be written")));
    }
    // Integer files: samples beyond full scale clip instead of wrapping.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Runs its body before `pending` is destroyed, so an abandoned file is closed first and then
// removed.
AudioSink::~AudioSink()
{
    if (file)
        sf_close(file);
}

void AudioSink::write(const float* left, const float* right, std::size_t frames)
{
    scratch.resize(2 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        scratch[2 * k] = left[k];
        scratch[2 * k + 1] = right[k];
    }
    errno = 0;
    sf_count_t put = sf_writef_float(file, scratch.data(), static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        // A short write may leave errno at 0; it is then reported as a full disk.
        int err = errno ? errno : ENOSPC;
        throw RenderError("cannot write all samples to '" + pending.targetPath() + "': " +
                          plainError(err));
    }
}

// Call it once, after the last write(): the handle is gone afterwards.
void AudioSink::commit()
{
    errno = 0;
    sf_write_sync(file);
    // sf_close finishes the header and closes the descriptor, so it must succeed before the
    // rename. Clearing `file` next stops the destructor from closing it again, even when the error
    // below is thrown.
    int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        int err = errno ? errno : ENOSPC;
        throw RenderError("cannot write all samples to '" + pending.targetPath() + "': " +
                          plainError(err));
    }
    pending.commit();
}

} // namespace kvrender
