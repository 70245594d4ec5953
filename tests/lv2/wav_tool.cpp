// kv-lv2-wav: the test's own WAV helper.
//   kv-lv2-wav compare A.wav B.wav LAG [FROM]  compares frame LAG + i of A
//       with frame i of B, bit for bit, over all the frames both have from
//       frame FROM of B on (default 0); prints the figures and exits 0 only
//       if every sample is identical and the overlap is not empty.
//   kv-lv2-wav make OUT.wav RATE SECONDS  writes a stereo 32-bit float test
//       signal (bursts, bass, quiet noise; left and right differ).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Loads a whole WAV as interleaved floats. The vector ends up sized by the frames actually read,
// so callers take the length from data.size(), not from info.frames.
bool readAll(const char* path, std::vector<float>& data, SF_INFO& info)
{
    // libsndfile wants the format field zero when it opens a file for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        // There is no handle after a failed open; a null argument asks for the error of that last
        // open.
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    data.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, data.data(), info.frames);
    sf_close(f);
    data.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    return true;
}
// Zero has no logarithm, so silence prints as -999; 0.1 gives -20.
double db(double v) { return v > 0.0 ? 20.0 * std::log10(v) : -999.0; }
} // namespace

int make(const char* path, int rate, double seconds)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, sf_strerror(nullptr));
        return 2;
    }
    const std::size_t n = static_cast<std::size_t>(rate * seconds);
    std::vector<float> x(2 * n);
    unsigned seed = 4711u;
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < 2; ++c) {
            // Unsigned arithmetic wraps, and the fixed seed makes each run write the same noise.
            // One step per channel sample keeps left and right different.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 give 0 up to just under 1, shifted to -0.5 up to
            // just under 0.5.
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            // The envelope restarts every 0.3 s and is down to e^-2.5, about 0.08, after 0.1 s;
            // the tone is 55 Hz left and 85 Hz right.
            const double burst = std::exp(-std::fmod(t, 0.3) * 25.0) * std::sin(2 * pi * (55.0 + 30.0 * c) * t);
            const double bass = 0.25 * std::sin(2 * pi * 98.0 * t + c);
            // The weights bound the sum at 0.6 + 0.25 + 0.015 = 0.865, below full scale.
            x[2 * i + static_cast<std::size_t>(c)] = static_cast<float>(0.6 * burst + bass + 0.03 * noise);
        }
    }
    const bool ok = sf_writef_float(f, x.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
    sf_close(f);
    return ok ? 0 : 2;
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    if ((argc != 5 && argc != 6) || std::strcmp(argv[1], "compare") != 0) {
        std::fprintf(stderr, "usage: kv-lv2-wav compare A.wav B.wav LAG [FROM] | make OUT.wav RATE SECONDS\n");
        return 2;
    }
    // Moves the file names to argv[1] and argv[2]; argc is not adjusted, so 6 still means that
    // FROM was given.
    ++argv;
    std::vector<float> a, b;
    SF_INFO ia, ib;
    if (!readAll(argv[1], a, ia) || !readAll(argv[2], b, ib))
        return 2;
    const long lag = std::atol(argv[3]);
    const long from = argc == 6 ? std::atol(argv[4]) : 0;
    if (ia.channels != ib.channels || ia.samplerate != ib.samplerate || lag < 0 || from < 0) {
        std::fprintf(stderr, "different layouts: %d ch %d Hz against %d ch %d Hz\n", ia.channels, ia.samplerate,
                     ib.channels, ib.samplerate);
        return 1;
    }
    const std::size_t ch = static_cast<std::size_t>(ia.channels);
    const std::size_t fa = a.size() / ch, fb = b.size() / ch;
    // With 1000 frames in A, lag 100 and 950 in B, min(900, 950) = 900. Testing first keeps the
    // unsigned subtraction from wrapping when A is no longer than the lag.
    std::size_t n = fa > static_cast<std::size_t>(lag) ? std::min(fa - static_cast<std::size_t>(lag), fb) : 0;
    std::size_t differ = 0;
    double maxDiff = 0.0, sumA = 0.0, sumD = 0.0;
    const std::size_t first = std::min(n, static_cast<std::size_t>(from));
    for (std::size_t i = first * ch; i < n * ch; ++i) {
        const float x = a[static_cast<std::size_t>(lag) * ch + i], y = b[i];
        // Comparing bytes tells 0.0 from -0.0, which the difference below cannot.
        if (std::memcmp(&x, &y, sizeof x) != 0)
            ++differ;
        const double d = static_cast<double>(x) - y;
        maxDiff = std::max(maxDiff, std::fabs(d));
        sumA += static_cast<double>(x) * x;
        sumD += d * d;
    }
    // An empty range divides by 1 instead of 0. This and the loop need n as the end index, so
    // first is subtracted only afterwards.
    const double count = n > first ? static_cast<double>((n - first) * ch) : 1.0;
    n -= first;
    std::printf("frames %zu differing_samples %zu max_abs_diff %.3g rms %.2f dBFS diff_rms %.2f dBFS\n", n, differ,
                maxDiff, db(std::sqrt(sumA / count)), db(std::sqrt(sumD / count)));
    return n > 0 && differ == 0 ? 0 : 1;
}
