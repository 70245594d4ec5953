#include "editor/autogain.h"

#include "base/params.h"

#include <algorithm>
#include <cmath>

namespace kv {

VolumeCompensation compensateVolume(float oldGain, float oldVolume, float newGain)
{
    // Volume moves by as many dB as Gain rose: the same normalised step
    // while both knobs span the same dB (the factor is then exactly 1).
    const float delta = newGain - oldGain;
    const float volume = std::clamp(oldVolume - delta * (kGainSpanDb / kVolumeSpanDb), 0.0f, 1.0f);
    return {delta > 0.0f, volume};
}

double AutoGainCalibration::targetForPeaks(float input, float output)
{
    const float divisor = output > kSignalThreshold ? output : kSignalThreshold;
    const float ratio = std::clamp(input / divisor, 0.001f, 1000.0f);
    const double m = volumeForDb(20.0 * static_cast<double>(std::log10(ratio)));
    return std::clamp(m, 0.0, 1.0);
}

void AutoGainCalibration::stop()
{
    calibrationRequested = false;
    calibrating = false;
    seriesStarted = false;
    gliding = false;
    signalTime = 0;
    peakInput = 0.0f;
    peakOutput = 0.0f;
}

bool AutoGainCalibration::refresh(std::uint32_t now, MeterIo& io)
{
    // Unsigned difference: right across the tick counter's wrap.
    if (now - lastMeterTick <= kRefreshMs)
        return false;

    io.setLeftMeter(1.0f - io.gainReductionLeft());
    io.setRightMeter(1.0f - io.gainReductionRight());

    if (calibrationRequested) {
        // A request restarts a running series and stops a running glide.
        calibrating = true;
        measurementIndex = 0;
        seriesStarted = false;
        gliding = false;
        signalTime = 0;
        peakInput = 0.0f;
        peakOutput = 0.0f;
        calibrationRequested = false;
    }

    if (calibrating) {
        // The peak gathered by earlier refreshes decides whether this one
        // counts, so the first refresh of a window never does.
        if (peakInput > kSignalThreshold)
            signalTime += kCountedMsPerRefresh;
        const float in = io.inputLevel();
        const float out = io.outputLevel();
        peakInput = std::max(peakInput, in);
        peakOutput = std::max(peakOutput, out);

        if (signalTime >= kWindowMs) {
            if (seriesStarted) {
                measurementIndex += 1;
            } else {
                measurementIndex = 0;
                seriesStarted = true;
            }
            const double current = static_cast<double>(io.volume());
            measurements[measurementIndex] = targetForPeaks(peakInput, peakOutput);
            double sum = 0.0;
            for (int i = 0; i <= measurementIndex; ++i)
                sum += measurements[i];
            const double target = sum / static_cast<double>(measurementIndex + 1);

            glideValue = current;
            glideTarget = target;
            glideStep = (target - current) * 0.1;
            glideUp = glideStep > 0.0 ? 1 : 0;
            gliding = true;

            signalTime = 0;
            peakInput = 0.0f;
            peakOutput = 0.0f;
            if (measurementIndex >= kWindows - 1) {
                seriesStarted = false;
                calibrating = false;
            }
        }
    }

    if (gliding) {
        double next = glideValue + glideStep;
        next = glideUp ? std::min(next, glideTarget) : std::max(next, glideTarget);
        glideValue = next;
        io.setVolume(static_cast<float>(next));
        if (glideUp ? next >= glideTarget : next <= glideTarget)
            gliding = false;
    }

    lastMeterTick = now;
    return true;
}

} // namespace kv
