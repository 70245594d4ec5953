/*
 * Turns one block's parameters into the constants that the per-sample steps in the header read.
 * Powers, logarithms and the filter's division are done here, so those steps need only arithmetic
 * and table lookups. The setup keeps no state; filter memories and envelopes live in the detector
 * structs.
 */
#include "dsp/compressor.h"

#include <cmath>

#include "base/params.h"
#include "dsp/engine.h"

namespace dsp {

int sidechainPosition(float sidechain) { return kv::sidechainPosition(sidechain); }

// rateRatio and dspRate must describe the same rate: attack and shelf use the first, release the
// second.
CompressorSetup setupCompressor(const BlockParams& p, float rateRatio, float dspRate)
{
    CompressorSetup c;
    // Input gain 0..+50 dB.
    c.inputGain = std::pow(10.0f, kv::gainDb(p.gain) / 20.0f);

    // Attack: log-linear between 0.95 and 0.9995 per sample at 48 kHz, along
    // the fourth root of the knob; the rate ratio enters squared.
    const float q = std::sqrt(std::sqrt(p.attack));
    // Attack 0.2 gives q = 0.669 and a coefficient of about 0.983 at 48 kHz.
    const float lq = std::log(kv::kAttackCoefAt0) +
                     q * (std::log(kv::kAttackCoefAt1) - std::log(kv::kAttackCoefAt0));
    const float ca = std::exp(lq * rateRatio);
    c.attackCoef = std::exp(std::log(ca) * rateRatio);

    // Release: 0.99994834 (p = 0) .. 0.999988 (p = 1) per sample at 48 kHz.
    const float r = 1.0f - kv::releasePolynomial(1.0f - p.release);
    // The power 48000 / dspRate keeps the release time in seconds the same at every rate.
    c.releaseCoef = std::exp(std::log(kv::kReleaseCoefBase + kv::kReleaseCoefSpan * r) *
                             (kv::kCoefRate / dspRate));

    // Side-chain low shelf (cookbook low shelf, Q = 0.707).
    float cornerRatio = 0.00625f;
    // At 0 dB a is 1 and the b coefficients equal the a ones, so the shelf passes its input
    // whatever the corner.
    float shelfDb = 0.0f;
    switch (sidechainPosition(p.sidechain)) {
    case 1:
        cornerRatio = 0.00312f;
        shelfDb = -6.0f;
        break;
    case 2:
        cornerRatio = 0.00625f;
        shelfDb = -6.0f;
        break;
    default:
        break;
    }
    const float a = std::sqrt(std::pow(10.0f, shelfDb / 20.0f));
    const double w0 = 2.0 * 3.14159265358979323846 * static_cast<double>(cornerRatio * rateRatio);
    const float cs = std::cos(static_cast<float>(w0));
    const float alpha = static_cast<float>(std::sin(w0) / 1.414);
    const float sa = 2.0f * std::sqrt(a) * alpha;
    c.b0 = a * ((a + 1.0f) - (a - 1.0f) * cs + sa);
    c.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cs);
    c.b2 = a * ((a + 1.0f) - (a - 1.0f) * cs - sa);
    const float a0 = (a + 1.0f) + (a - 1.0f) * cs + sa;
    c.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cs);
    c.a2 = (a + 1.0f) + (a - 1.0f) * cs - sa;
    c.invA0 = 1.0f / a0;

    // Gain computer.
    c.ratioScale = kv::ratioDepth(p.ratio);
    // Takes the depth, not the knob: Ratio 0.8 gives depth 0.86 and a threshold of -15 dB.
    c.threshold = kv::ratioThresholdDb(c.ratioScale);
    c.curveEnd = c.threshold + 50.0f;

    // Input gain reaches only the wet share; the dry share stays at the raw input level.
    c.wetGain = p.dryWet * c.inputGain;
    c.dryShare = 1.0f - p.dryWet;
    return c;
}

} // namespace dsp
