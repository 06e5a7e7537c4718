// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/CubeLUTInputRange.h"

#include "Develop/Core/HalfFloat.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vt {

void remapCubeLUTToUnitDomain(std::vector<std::uint16_t>& rgbHalves, int size, CubeLUTInputRange range) {
    if (range.isUnit() || size < 2) return;
    const std::size_t n = static_cast<std::size_t>(size);
    if (rgbHalves.size() != n * n * n * 3) return;

    // The range is the same on every channel, so each new node index maps to one position
    // in the old lattice: the two neighbouring old indices and the fraction between them.
    struct Position {
        std::size_t lower, upper;
        float fraction;
    };
    std::vector<Position> positions(n);
    const double last = static_cast<double>(size - 1);
    const double lo = range.lo, span = static_cast<double>(range.hi) - range.lo;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = std::clamp((static_cast<double>(i) / last - lo) / span * last, 0.0, last);
        const std::size_t lower = std::min(static_cast<std::size_t>(x), n - 1);
        positions[i] = {lower, std::min(lower + 1, n - 1), static_cast<float>(x - static_cast<double>(lower))};
    }

    std::vector<std::uint16_t> remapped(rgbHalves.size());
    auto node = [&](std::size_t r, std::size_t g, std::size_t b) { return &rgbHalves[((b * n + g) * n + r) * 3]; };
    std::uint16_t* out = remapped.data();
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t g = 0; g < n; ++g) {
            for (std::size_t r = 0; r < n; ++r, out += 3) {
                const Position* p[3] = {&positions[r], &positions[g], &positions[b]};
                // Axes by fraction, largest first: the tetrahedron walks from the lower
                // corner to the upper one raising one axis at a time in that order.
                int order[3] = {0, 1, 2};
                std::sort(order, order + 3, [&](int a, int c) { return p[a]->fraction > p[c]->fraction; });
                std::size_t corner[3] = {p[0]->lower, p[1]->lower, p[2]->lower};
                float value[3] = {0.0f, 0.0f, 0.0f};
                float previous = 1.0f;
                for (int step = 0; step <= 3; ++step) {
                    const float next = step < 3 ? p[order[step]]->fraction : 0.0f;
                    const float weight = previous - next;
                    const std::uint16_t* c = node(corner[0], corner[1], corner[2]);
                    for (int k = 0; k < 3; ++k) value[k] += weight * halfToFloat(c[k]);
                    if (step < 3) corner[order[step]] = p[order[step]]->upper;
                    previous = next;
                }
                for (int k = 0; k < 3; ++k) out[k] = pbFloatToHalf(value[k]);
            }
        }
    }
    rgbHalves = std::move(remapped);
}

}  // namespace vt
