// Pictures the program wrote, read back for the tests that compare them, and the demo's rule
// for two pictures of one scene (scripts/compare-images).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/file/image.h"

namespace app_pictures {

// Alpha, red, green, blue bytes per pixel, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> argb;
    std::array<int, 3> rgb(int x, int y) const {
        const unsigned char* p =
            &argb[static_cast<size_t>(4) * (static_cast<size_t>(y) * width + x)];
        return {p[1], p[2], p[3]};
    }
    template <typename Pred>
    int count(Pred pred) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += pred(rgb(x, y)) ? 1 : 0;
        return n;
    }
};

// An empty picture when the file cannot be read.
inline Picture read_picture(const std::filesystem::path& file) {
    Picture p;
    int dims[2] = {0, 0};
    unsigned char* px = nullptr;
    if (UTILread_image(dims, &px, file.c_str(), 0) != 1) return p;
    p.width = dims[0];
    p.height = dims[1];
    p.argb.assign(px, px + static_cast<size_t>(4) * dims[0] * dims[1]);
    std::free(px);
    return p;
}

// The OpenGL renderer (llvmpipe) and the software renderer draw one scene alike but not to the
// pixel: they rasterise edges by different rules and light in different precision. Two pictures
// agree when at most kShare per cent of the pixels differ by more than kChannel in some channel
// and the mean difference over all channels is at most kMean (the limits of scripts/demo).
constexpr int kChannel = 48;
constexpr double kShare = 2.0;
constexpr double kMean = 3.0;

inline ::testing::AssertionResult agree(const Picture& a, const Picture& b) {
    if (a.width <= 0 || a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "pictures of " << a.width << " x " << a.height
                                             << " and " << b.width << " x " << b.height;
    int differ = 0;
    double total = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int d = 0;
            for (int k = 0; k < 3; ++k) {
                const int e = std::abs(a.rgb(x, y)[k] - b.rgb(x, y)[k]);
                d = std::max(d, e);
                total += e;
            }
            differ += d > kChannel ? 1 : 0;
        }
    const double n = static_cast<double>(a.width) * a.height;
    const double share = 100.0 * differ / n, mean = total / (3 * n);
    ::testing::AssertionResult r = share <= kShare && mean <= kMean ? ::testing::AssertionSuccess()
                                                                    : ::testing::AssertionFailure();
    return r << share << " % of the pixels differ by more than " << kChannel << ", mean difference "
             << mean;
}

}  // namespace app_pictures
