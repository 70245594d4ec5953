/*
 * Runs the whole engine on generated stereo signals and checks what a host would notice: timing,
 * levels, meters, and how state survives rate changes, block boundaries, power switching and
 * broken input. Many tests run two engines side by side and demand identical output, so one
 * differing rounding step or one piece of state lost between calls shows up. The first second
 * after construction matters throughout: until 192,000 ticks have passed the processed share is
 * muted, so a test either mixes in a clean share or runs beyond that point.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "dsp/engine.h"
#include "dsp/oversampler.h"
#include "measure.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

using kvtest::Stereo;

// A new engine assumes 44.1 kHz, while its ticks run at four times 48 kHz, hence 1/192000. The
// followers start at 0.1 rather than 0, but the published meters read 0 until a block has been
// processed.
TEST(Engine, ConstructionValues)
{
    dsp::Engine e;
    EXPECT_EQ(e.sampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ(e.getRateRatio(), 48000.0f / 44100.0f);
    EXPECT_FLOAT_EQ(e.getHostPeriod(), 1.0f / 44100.0f);
    EXPECT_FLOAT_EQ(e.getTickPeriod(), 1.0f / 192000.0f);
    EXPECT_NEAR(e.getEnvUp(), 0.470271f, 1e-6f);
    // About exp(-1/441), which at 44.1 kHz is a decay of 10 ms.
    EXPECT_NEAR(e.getEnvDown(), 0.997736f, 1e-6f);
    EXPECT_NEAR(e.getDcCoef(), 0.995647f, 1e-6f);
    EXPECT_EQ(e.getWarmCoef(), 0.9999f);
    EXPECT_EQ(e.getInputFollower(), 0.1f);
    EXPECT_EQ(e.getOutputFollower(), 0.1f);
    EXPECT_EQ(e.signalState().resamplerPhase, 0.0f);
    EXPECT_EQ(e.signalState().warm.count, 0.0f);
    EXPECT_EQ(e.getGainReductionLeft(), 0.0f);
    EXPECT_EQ(e.getOutputLevel(), 0.0f);
}

TEST(Engine, SampleRateChangeClearsOnlyTheResampler)
{
    dsp::Engine e;
    const Stereo in = kvtest::music(3000, 44100.0f);
    dsp::BlockParams p;
    p.dryWet = 0.5f; // a clean share reaches the tick history during the warm-up
    kvtest::run(e, in, p);
    // A copy, taken before the rate changes; the later `after` is a reference to the live state.
    const dsp::SignalState before = e.signalState();
    const float follower = e.getInputFollower();
    // Guards the zero checks below: if the tick history were already empty, finding it cleared
    // would prove nothing.
    ASSERT_NE(before.lanes.tickOut[5][0], 0.0f);

    e.setSampleRate(48000.0f);
    EXPECT_EQ(e.getRateRatio(), 1.0f);
    // At 48 kHz a quarter of a sample period equals the tick period, so host steps and ticks
    // coincide.
    EXPECT_EQ(e.getTickPeriod(), e.getHostPeriod() * 0.25f);
    EXPECT_NEAR(e.getEnvUp(), 0.470271f, 1e-6f); // construction-time values stay
    e.setSampleRate(96000.0f);
    EXPECT_NEAR(e.getEnvDown(), 0.997736f, 1e-6f);
    EXPECT_NEAR(e.getDcCoef(), 0.995647f, 1e-6f);

    const dsp::SignalState& after = e.signalState();
    EXPECT_EQ(after.resamplerPhase, 0.0f);
    for (const auto& h : after.lanes.tickOut)
        EXPECT_TRUE(h[0] == 0.0f && h[1] == 0.0f);
    // Filter memories, the detector and the warm-up counter carry over, so a rate change does not
    // mute the output for another second.
    EXPECT_EQ(after.lanes.upOut[7][0], before.lanes.upOut[7][0]);
    EXPECT_EQ(after.lanes.downOut[7][1], before.lanes.downOut[7][1]);
    EXPECT_EQ(after.lanes.x[0][0], before.lanes.x[0][0]);
    EXPECT_EQ(after.detector[0].smoothedLevel, before.detector[0].smoothedLevel);
    EXPECT_EQ(after.warm.count, before.warm.count);
    EXPECT_EQ(e.getInputFollower(), follower);

    // A NaN rate must leave the previous 96 kHz in force, as it would otherwise spread into the
    // periods derived from it.
    e.setSampleRate(NAN); // ignored
    EXPECT_EQ(e.sampleRate(), 96000.0f);
}

// The engine runs the ticks the schedule asks for: the warm-up counter
// counts them.
TEST(Engine, RunsScheduledTicks)
{
    // The rates cover different ratios of ticks to steps. At 48 kHz there is one tick per step; at
    // 96 kHz one every second step; at 44.1 kHz slightly more than one (192000 / 176400 = 1.088),
    // so some steps run two.
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f}) {
        dsp::Engine e;
        e.setSampleRate(rate);
        // Not a multiple of the block size 333, so the run ends in a short block and the phase has
        // to carry across each boundary.
        const int frames = 10007;
        kvtest::run(e, Stereo(frames), dsp::BlockParams{}, 333);
        float phase = 0.0f;
        int ticks = 0;
        dsp::resample::StepTicks st;
        // Replays the schedule alone, four steps per sample, with the same float arithmetic as the
        // engine. That is why the final phase can be compared exactly.
        for (int k = 0; k < frames * 4; ++k) {
            dsp::resample::scheduleStep(phase, e.getHostPeriod() * 0.25f, e.getTickPeriod(), st);
            ticks += st.count;
        }
        // The counter is a float, which holds whole numbers exactly up to 2^24, far above the
        // counts reached here.
        EXPECT_EQ(e.signalState().warm.count, static_cast<float>(ticks)) << rate;
        EXPECT_EQ(e.signalState().resamplerPhase, phase) << rate;
    }
}

// At 48 kHz one sample is four ticks. The output must be exactly zero until the gate opens, which
// also means the default parameters let no clean share through.
TEST(Engine, WarmUpSecondMutesTheProcessedShare)
{
    dsp::Engine e;
    e.setSampleRate(48000.0f);
    const Stereo in = kvtest::sine(48000 + 4800, 440.0 / 48000.0, 0.5f);
    const Stereo out = kvtest::run(e, in, dsp::BlockParams{});
    // 192,000 ticks = 48,000 samples; the gate opens in the last step of
    // sample 47,999.
    for (int k = 0; k < 47999; ++k)
        ASSERT_EQ(out.l[k], 0.0f) << k;
    EXPECT_NE(out.l[47999], 0.0f);
    // Then the processed share fades in (time constant 52 ms).
    double early = 0.0, late = 0.0;
    // Two windows of 10 ms, one right after the gate opens and one 90 ms later. Each holds more
    // than four cycles of the 440 Hz tone, so its maximum reflects the tone's peak and not its
    // phase.
    for (int k = 48000; k < 48480; ++k)
        early = std::fmax(early, std::fabs(out.l[k]));
    for (int k = 52320; k < 52800; ++k)
        late = std::fmax(late, std::fabs(out.l[k]));
    EXPECT_GT(late, 5.0 * early);
    EXPECT_GT(late, 0.01);
}

// Measures the clean path in two ways. The left channel carries an impulse: the sum of its
// response is the gain at DC, and the response's centre of gravity is the low-frequency delay. The
// right channel carries a step held for 3000 samples, whose settled value must give the same gain
// of 0.9555, about -0.4 dB.
TEST(Engine, CleanPathDelayAndDcGain)
{
    dsp::Engine e;
    e.setSampleRate(48000.0f);
    dsp::BlockParams p;
    p.dryWet = 0.0f;
    p.gain = 0.7f; // reaches the audio only through the compressed share
    Stereo in(6000);
    in.l[100] = 1.0f;
    for (int k = 3000; k < 6000; ++k)
        in.r[k] = 0.25f;
    const Stereo out = kvtest::run(e, in, p);
    double sum = 0.0, moment = 0.0;
    // Starts at the impulse so that k - 100 is the delay in samples; weighting by it and dividing
    // by the sum gives the average delay.
    for (int k = 100; k < 2900; ++k) {
        sum += out.l[k];
        moment += (k - 100) * static_cast<double>(out.l[k]);
    }
    EXPECT_NEAR(sum, 0.9555, 0.001);
    EXPECT_NEAR(moment / sum, 3.6, 0.1); // low-frequency group delay, host samples
    EXPECT_NEAR(out.r[5999] / 0.25f, 0.9555f, 0.001f);
}

TEST(Engine, PowerOffRepeatsTheInput)
{
    const Stereo in = kvtest::music(20000, 44100.0f);
    dsp::BlockParams off;
    // The switch counts as on only above 0.5, so this exact value is still off.
    off.power = 0.5f;
    dsp::Engine a;
    const Stereo out = kvtest::run(a, in, off);
    for (std::size_t k = 0; k < in.size(); ++k) {
        ASSERT_TRUE(kvtest::sameBits(out.l[k], in.l[k])) << k;
        ASSERT_TRUE(kvtest::sameBits(out.r[k], in.r[k])) << k;
    }
    // In place.
    dsp::Engine b;
    Stereo buf = in;
    for (std::size_t k = 0; k < buf.size(); k += 256) {
        // The same pointers serve as input and output, so the engine has to take what it needs
        // from a sample before overwriting it.
        float* io[2] = {buf.l.data() + k, buf.r.data() + k};
        // 20,000 is not a multiple of 256; the minimum cuts the last block to the remaining 32
        // samples.
        b.processReplacing(io, io, static_cast<int>(std::min<std::size_t>(256, buf.size() - k)), off);
    }
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_TRUE(kvtest::sameBits(buf.l[k], in.l[k]) && kvtest::sameBits(buf.r[k], in.r[k])) << k;

    // The chain kept running underneath: switching on continues exactly where
    // an engine that was on all along is, and the meters moved meanwhile.
    EXPECT_GT(a.getGainReductionLeft(), 0.0f);
    dsp::Engine on;
    kvtest::run(on, in, dsp::BlockParams{});
    // With the 20,000 samples before it, this passes the 44,100 samples of warm-up. The comparison
    // therefore includes the moment the processed share opens, which must come at the same sample
    // in both engines.
    const Stereo more = kvtest::music(30000, 44100.0f, 99);
    const Stereo x = kvtest::run(a, more, dsp::BlockParams{});
    const Stereo y = kvtest::run(on, more, dsp::BlockParams{});
    for (std::size_t k = 0; k < more.size(); ++k)
        ASSERT_TRUE(kvtest::sameBits(x.l[k], y.l[k]) && kvtest::sameBits(x.r[k], y.r[k])) << k;
}

TEST(Engine, OutputDoesNotDependOnBlockSize)
{
    const Stereo in = kvtest::music(60000, 44100.0f);
    dsp::BlockParams p;
    p.gain = 0.4f;
    p.dryWet = 0.7f;
    p.sidechain = 0.5f;
    dsp::Engine ref;
    const Stereo want = kvtest::run(ref, in, p, 4096);
    // One sample per call, a power of two, and an odd length that does not divide the signal
    // evenly. Each forces state to be handed over between calls at different places from the
    // 4096-sample reference.
    for (int block : {1, 64, 511}) {
        dsp::Engine e;
        const Stereo got = kvtest::run(e, in, p, block);
        for (std::size_t k = 0; k < in.size(); ++k)
            ASSERT_TRUE(kvtest::sameBits(got.l[k], want.l[k]) && kvtest::sameBits(got.r[k], want.r[k]))
                << block << " " << k;
    }
    // And the valve share is really there after the warm-up.
    double peak = 0.0;
    // Before sample 44,100 the processed share is muted and the runs compare the clean share
    // alone. Checking for signal after 50,000 shows that the comparison above covered the
    // processed path as well.
    for (std::size_t k = 50000; k < want.size(); ++k)
        peak = std::fmax(peak, std::fabs(want.l[k]));
    EXPECT_GT(peak, 0.01);
}

TEST(Engine, ChannelsDifferOnlyAboveTheFirstValvesRange)
{
    // Identical channels stay identical as long as the left-only current
    // extension is not reached; a very loud input reaches it.
    dsp::BlockParams p;
    p.dryWet = 0.5f;
    p.rightGrid = 1.0f;
    for (float amp : {0.5f, 40.0f}) {
        dsp::Engine e;
        // 66,150 samples are 1.5 seconds, leaving half a second after the warm-up in which the
        // processed share can make the channels differ.
        const Stereo out = kvtest::run(e, kvtest::sine(66150, 100.0 / 44100.0, amp), p);
        bool differ = false;
        for (std::size_t k = 0; k < out.size(); ++k)
            differ = differ || !kvtest::sameBits(out.l[k], out.r[k]);
        EXPECT_EQ(differ, amp > 1.0f) << amp;
    }
}

TEST(Engine, VolumeAndLevelFollowers)
{
    const Stereo in = kvtest::music(8000, 44100.0f);
    dsp::BlockParams loud, quiet;
    quiet.volume = 0.0f;
    // The run is shorter than the warm-up, so without a clean share both outputs would be silent
    // and the comparison empty.
    loud.dryWet = quiet.dryWet = 0.3f;
    dsp::Engine a, b;
    const Stereo x = kvtest::run(a, in, loud);
    const Stereo y = kvtest::run(b, in, quiet);
    // Volume 0 means -50 dB, a factor of 10^(-50/20). The exact comparison below holds only if the
    // volume is one multiplication at the very end of the chain.
    const float factor = std::pow(10.0f, -2.5f);
    EXPECT_NEAR(factor, 0.0031623f, 1e-7f);
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_EQ(y.l[k], x.l[k] * factor) << k;
    // The output level follows the left output before the volume.
    EXPECT_EQ(a.getOutputLevel(), b.getOutputLevel());
    EXPECT_GT(a.getInputLevel(), 0.0f);

    // Silence: both followers decay from 0.1 by 0.99983 per sample.
    dsp::Engine s;
    kvtest::run(s, Stereo(1000), dsp::BlockParams{}, 1000);
    // The follower's value after the last sample: 0.1 × 0.99983^1000 is about 0.0844.
    EXPECT_NEAR(s.getInputFollower(), 0.1 * std::pow(0.99983, 1000), 1e-6);
    // The published level comes from the first sample, 0.099983, as the follower only falls during
    // silence.
    EXPECT_NEAR(s.getInputLevel(), 0.1f * 0.99983f, 1e-7f); // the block's largest value
    EXPECT_EQ(s.getGainReductionLeft(), s.getGainReductionRight());
}

// A block without samples has no maximum, so the meters go to zero instead of keeping the last
// block's readings. Null buffers must be accepted here because nothing is read, and a negative
// count behaves like zero.
TEST(Engine, ZeroFramesPublishZeros)
{
    dsp::Engine e;
    dsp::BlockParams p;
    p.gain = 1.0f;
    kvtest::run(e, kvtest::music(4000, 44100.0f), p);
    // Makes sure that there are readings to clear.
    ASSERT_GT(e.getGainReductionLeft(), 0.0f);
    ASSERT_GT(e.getInputLevel(), 0.0f);
    e.processReplacing(nullptr, nullptr, 0, p);
    EXPECT_EQ(e.getGainReductionLeft(), 0.0f);
    EXPECT_EQ(e.getGainReductionRight(), 0.0f);
    EXPECT_EQ(e.getInputLevel(), 0.0f);
    EXPECT_EQ(e.getOutputLevel(), 0.0f);
    e.processReplacing(nullptr, nullptr, -5, p);
    EXPECT_EQ(e.getInputLevel(), 0.0f);
}

#if defined(__SSE2__)
TEST(Engine, RestoresTheCallersFloatingPointControl)
{
    const unsigned saved = _mm_getcsr();
    // 0x8040 covers the flush-to-zero and denormals-are-zero bits, and 0x6000 selects rounding
    // toward zero. This state is unlikely to arise by accident, so an engine that set its own mode
    // and did not put the caller's back would be noticed.
    _mm_setcsr((saved & ~0x8040u) | 0x6000u); // round toward zero, no FTZ/DAZ
    const unsigned before = _mm_getcsr();
    dsp::Engine e;
    kvtest::run(e, kvtest::music(1000, 44100.0f), dsp::BlockParams{});
    const unsigned after = _mm_getcsr();
    // Restored before the check, so that the rest of the test program does not go on rounding
    // toward zero, which would upset its exact comparisons.
    _mm_setcsr(saved);
    // The low six bits are sticky exception flags that ordinary arithmetic raises, so they may
    // differ.
    EXPECT_EQ(after & ~0x3Fu, before & ~0x3Fu); // status flags aside
}
#endif

// A non-finite input sample is silence to the processed path and the
// followers; with Power off it is repeated as it came.
TEST(Faults, NonFiniteInputSamples)
{
    const Stereo clean = kvtest::music(6000, 44100.0f);
    Stereo broken = clean, zeroed = clean;
    // 2500 and 2501 are neighbours, and 2500 and 5000 each begin a 500-sample block. The right
    // channel is hit 7 samples later, so a fault in one channel meets a good sample in the other.
    const std::size_t at[] = {100, 2500, 2501, 5000};
    const float bad[] = {NAN, INFINITY, -INFINITY, NAN};
    for (int n = 0; n < 4; ++n) {
        broken.l[at[n]] = bad[n];
        broken.r[at[n] + 7] = bad[n];
        zeroed.l[at[n]] = 0.0f;
        zeroed.r[at[n] + 7] = 0.0f;
    }
    dsp::BlockParams p;
    p.dryWet = 0.6f;
    dsp::Engine a, b;
    const Stereo outA = kvtest::run(a, broken, p, 500);
    const Stereo outB = kvtest::run(b, zeroed, p, 500);
    // Matching the run with zeros in those places shows that a bad sample leaves no trace
    // afterwards, in either channel.
    for (std::size_t k = 0; k < clean.size(); ++k)
        ASSERT_TRUE(kvtest::sameBits(outA.l[k], outB.l[k]) && kvtest::sameBits(outA.r[k], outB.r[k])) << k;
    EXPECT_EQ(a.getInputLevel(), b.getInputLevel());
    EXPECT_TRUE(std::isfinite(a.getInputFollower()));
    EXPECT_TRUE(std::isfinite(a.getGainReductionLeft()));

    dsp::BlockParams off = p;
    off.power = 0.0f;
    dsp::Engine c;
    // The repeated output still contains the NaNs, for which == would be false; the bit comparison
    // can match them. The levels must stay finite all the same.
    const Stereo outC = kvtest::run(c, broken, off, 500);
    for (std::size_t k = 0; k < clean.size(); ++k)
        ASSERT_TRUE(kvtest::sameBits(outC.l[k], broken.l[k]) && kvtest::sameBits(outC.r[k], broken.r[k])) << k;
    EXPECT_TRUE(std::isfinite(c.getInputLevel()));
    EXPECT_TRUE(std::isfinite(c.getOutputLevel()));
}

// Absurd finite input is limited to +80 dBFS before the chain: the state
// stays finite and the signal path goes on as for input at that limit, with
// no second warm-up.
TEST(Faults, FloatLimitInputKeepsTheStateFinite)
{
    dsp::BlockParams p;
    p.dryWet = 0.5f;
    p.gain = 1.0f;
    dsp::Engine e, limit;
    const dsp::SignalState& st = e.signalState();
    // Longer than the 44,100 samples of warm-up, so the processed share is open when the extreme
    // block arrives.
    const Stereo warm = kvtest::music(50000, 44100.0f);
    kvtest::run(e, warm, p);
    kvtest::run(limit, warm, p);
    Stereo absurd(512), atLimit(512);
    for (std::size_t k = 0; k < absurd.size(); ++k) {
        // Alternating signs make the largest possible jump between samples, and the 50 dB of input
        // gain would overflow FLT_MAX to infinity if it came before the limit. The second engine
        // gets 1e4, which is +80 dBFS.
        absurd.l[k] = absurd.r[k] = (k % 2 ? 1.0f : -1.0f) * FLT_MAX;
        atLimit.l[k] = atLimit.r[k] = (k % 2 ? 1.0f : -1.0f) * 1e4f;
    }
    const Stereo hurt = kvtest::run(e, absurd, p);
    const Stereo want = kvtest::run(limit, atLimit, p);
    const Stereo next = kvtest::music(4096, 44100.0f, 5);
    const Stereo after = kvtest::run(e, next, p);
    const Stereo wantAfter = kvtest::run(limit, next, p);
    for (std::size_t k = 0; k < absurd.size(); ++k) {
        // Needed besides the comparison, since two outputs holding the same infinity would also
        // match bit for bit.
        ASSERT_TRUE(std::isfinite(hurt.l[k]) && std::isfinite(hurt.r[k])) << k;
        ASSERT_TRUE(kvtest::sameBits(hurt.l[k], want.l[k]) && kvtest::sameBits(hurt.r[k], want.r[k])) << k;
    }
    for (std::size_t k = 0; k < next.size(); ++k)
        ASSERT_TRUE(kvtest::sameBits(after.l[k], wantAfter.l[k]) && kvtest::sameBits(after.r[k], wantAfter.r[k]))
            << k;
    // The counter stops at 192,000 even though far more ticks have run. Had the extreme block
    // restarted it, the 4,608 samples since then would have brought it to only about 20,000.
    EXPECT_EQ(st.warm.count, 192000.0f) << "no second warm-up";
    EXPECT_TRUE(std::isfinite(st.lanes.x[0][0]) && std::isfinite(st.detector[0].envelope));
    EXPECT_TRUE(std::isfinite(e.getOutputLevel()));
}

} // namespace
