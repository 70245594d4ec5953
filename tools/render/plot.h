#pragma once
// A picture of a render: input and output peaks in dBFS and the gain
// reduction over time. One point per processed block while there are few;
// past kMaxPoints neighbouring points merge (peaks and reductions by their
// largest), so a picture of any length fits in the same memory.
#include <cstddef>
#include <string>
#include <vector>

namespace kvrender {

class PlotData {
public:
    static constexpr std::size_t kMaxPoints = 4096;

    void add(double seconds, float inputPeak, float outputPeak, float reductionDb);
    // The PNG's bytes; withReduction adds the gain-reduction lane.
    std::vector<unsigned char> render(bool withReduction) const;
    std::size_t size() const { return points.size() + (pendingCount ? 1 : 0); }

private:
    struct Point {
        double seconds;
        float inputPeak, outputPeak, reductionDb;
    };
    std::vector<Point> points;
    Point pending{};
    std::size_t pendingCount = 0;
    std::size_t blocksPerPoint = 1;
};

} // namespace kvrender
