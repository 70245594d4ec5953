/*
 * Fills the table of release times at compile time, so the inverse search at run time only reads
 * it.
 */
#include "base/params.h"

namespace kv::detail {

constexpr std::array<double, kReleaseSteps + 1> kReleaseStepSeconds = [] {
    std::array<double, kReleaseSteps + 1> t{};
    for (int i = 0; i <= kReleaseSteps; ++i)
        t[static_cast<std::size_t>(i)] = releaseSeconds(static_cast<float>(i) / kReleaseSteps);
    return t;
}();

} // namespace kv::detail
