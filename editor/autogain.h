#pragma once
// AutoGain: the immediate Volume compensation for a Gain move, and the
// output calibration that the editor's idle advances. Plain classes with no
// GUI or effect types, so the arithmetic and the timing can be driven with
// any clock and any meter readings.
//
// Both knobs span 50 dB (Gain 0 to +50 dB, Volume -50 to 0 dB, linear in the
// normalised value: base/params.h), so a change of n in normalised Gain is
// 50n dB, and the same change in Volume cancels it.
#include <cstdint>

namespace kv {

// Result of a Gain move under AutoGain: Volume lowered by the rise.
struct VolumeCompensation {
    bool changeVolume; // only when the gain rose
    float newVolume;   // oldVolume - (newGain - oldGain), limited to [0, 1]
};

VolumeCompensation compensateVolume(float oldGain, float oldVolume, float newGain);

// What one meter refresh reads from and writes to the effect and the view.
class MeterIo {
public:
    virtual ~MeterIo() = default;
    // The meter record of the latest block: gain reduction 0..1 (kMeterPerDb
    // per dB, 1 at 25 dB),
    // smoothed input and pre-volume output levels of the left channel.
    virtual float gainReductionLeft() = 0;
    virtual float gainReductionRight() = 0;
    virtual float inputLevel() = 0;
    virtual float outputLevel() = 0;
    // Needle values (1 - reading); the view limits them to its range.
    virtual void setLeftMeter(float value) = 0;
    virtual void setRightMeter(float value) = 0;
    // The Volume parameter (index 1), read and written (the write is
    // reported to the host as automation).
    virtual float volume() = 0;
    virtual void setVolume(float value) = 0;
};

// Meter refresh and output calibration, advanced by idle at most every
// 60 ms. A request starts a series of five measurement windows; each
// window waits for 300 ms of counted signal (input peak above 0.01), then
// sets a Volume target from the input/output peak ratio and glides Volume
// towards the mean of the targets so far, a tenth of the distance per
// refresh. Field names are those the editor's own state uses.
class AutoGainCalibration {
public:
    static constexpr std::uint32_t kRefreshMs = 60;      // refresh when more than this passed
    static constexpr std::int32_t kWindowMs = 300;       // counted signal per window
    static constexpr std::int32_t kCountedMsPerRefresh = 60;
    static constexpr float kSignalThreshold = 0.01f;     // input peak that counts as signal
    static constexpr int kWindows = 5;

    // Marks a calibration as wanted; the next refresh starts the series.
    void request() { calibrationRequested = true; }
    // Ends a series and a glide at once and drops a pending request
    // (AutoGain off); the meters go on refreshing.
    void stop();

    // One idle tick at `now` ms (wrap-safe). Returns true if it refreshed
    // (more than 60 ms since the last refresh), false if it did nothing.
    bool refresh(std::uint32_t now, MeterIo& io);

    // The Volume target for one window's peaks: the setting that reads
    // 20 log10(input / output) dB, limited to -50..0 dB.
    static double targetForPeaks(float peakInput, float peakOutput);

    std::uint32_t lastMeterTick = 0;
    bool calibrationRequested = false;
    bool calibrating = false;
    std::int32_t signalTime = 0;
    float peakInput = 0.0f;
    float peakOutput = 0.0f;
    bool seriesStarted = false;
    std::int32_t measurementIndex = 0;
    double measurements[10] = {};
    bool gliding = false;
    std::int32_t glideUp = 0;
    double glideStep = 0.0;
    double glideTarget = 0.0;
    double glideValue = 0.0;
};

} // namespace kv
