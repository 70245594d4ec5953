#pragma once
// The render tool's files: audio read and written in blocks (memory never
// follows what a header claims), every result written under a temporary
// name beside its target and renamed over it only when complete, and every
// failure turned into one plain sentence (RenderError).
#include <sndfile.h>

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvrender {

struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An errno value in plain words ("no such file or directory", "the disk is full").
std::string plainError(int err);

// Opens `path` for reading as a regular file, without blocking on a pipe or
// a device. Throws "cannot read <what> '<path>': ..." otherwise.
int openRegularFile(const std::string& path, const char* what);

// Throws when `a` and `b` name one file, also through a link (or would, for
// names not yet there, after resolving their folders).
void refuseSameFile(const std::string& a, const char* roleA, const std::string& b, const char* roleB);

// A new file under a temporary name beside `target`, made with O_EXCL.
// commit() renames it over the target; the destructor removes it when it
// was not committed, so a failed run leaves the target as it was.
class PendingFile {
public:
    explicit PendingFile(const std::string& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return temp; }
    const std::string& targetPath() const { return target; }
    // The open descriptor; the caller takes it over (and closes it).
    int release();
    void commit();

private:
    std::string target;
    std::string temp;
    int fd = -1;
    bool committed = false;
};

// Writes all of `bytes` to a pending file and renames it over `target`;
// every write, the flush to disk and the close are checked.
void replaceFile(const std::string& target, const std::vector<unsigned char>& bytes, const char* what);

// What is rendered: an audio file or the built-in demo, read in blocks as
// two channels (mono feeds both).
class AudioSource {
public:
    static AudioSource openFile(const std::string& path);
    static AudioSource demo(int rate, double seconds);
    AudioSource(AudioSource&& other) noexcept;
    AudioSource& operator=(AudioSource&&) = delete;
    ~AudioSource();

    int rate() const { return sampleRate; }
    // The header's claim, for progress only: never trusted for memory.
    long long claimedFrames() const { return claimed; }
    // Up to `frames` frames into left and right; 0 at the end. Throws on
    // a read error.
    std::size_t read(float* left, float* right, std::size_t frames);

private:
    AudioSource() = default;
    std::string name;
    SNDFILE* file = nullptr;
    int channels = 2;
    int sampleRate = 44100;
    long long claimed = 0;
    std::vector<float> demoSamples; // interleaved stereo
    std::size_t demoPos = 0;
    std::vector<float> scratch;
};

// The output's container and sample format from its extension and --bits
// (0: the container's default). Throws for an unknown extension or a
// sample format the container does not hold.
int outputFormat(const std::string& path, int bits);
// True when the format stores integers (samples beyond full scale clip).
bool isIntegerFormat(int format);
// "32-bit float", "24-bit".
std::string formatName(int format);

// The rendered audio, written in blocks to a pending file.
class AudioSink {
public:
    AudioSink(const std::string& path, int rate, int format);
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    void write(const float* left, const float* right, std::size_t frames);
    // Closes the file (checked) and renames it over the target.
    void commit();

private:
    PendingFile pending;
    SNDFILE* file = nullptr;
    std::vector<float> scratch;
};

} // namespace kvrender
