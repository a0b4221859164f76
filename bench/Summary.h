#pragma once
// The one summary the benchmark gives of a sample: its size, median,
// 99th percentile (nearest rank) and maximum.
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

struct Summary {
    size_t n = 0;
    double median = std::nan("");
    double p99 = std::nan("");
    double max = std::nan("");
};

inline Summary summarize(std::vector<double> v)
{
    Summary s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const size_t rank = size_t(std::ceil(0.99 * double(n)));
    s.p99 = v[std::clamp<size_t>(rank, 1, n) - 1];
    s.max = v.back();
    return s;
}

} // namespace bench
