// The p-th percentile of some samples (0 when there are none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zbench {

inline double percentile(std::vector<double> v, int p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

} // namespace zbench
