#pragma once
// A picture of a render: input and output envelopes and the gain reduction
// over time, one point per processed block.
#include <string>
#include <vector>

namespace kvrender {

class PlotData {
public:
    void add(double seconds, float inputPeak, float outputPeak, float reductionDb);
    // Writes a PNG; false with a reason if the file cannot be written.
    bool write(const std::string& path, bool withReduction, std::string& error) const;

private:
    struct Point {
        double seconds;
        float inputPeak, outputPeak, reductionDb;
    };
    std::vector<Point> points;
};

} // namespace kvrender
