// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/BlueNoise.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vt {

namespace {

constexpr int kSize = 64;
constexpr int kCells = kSize * kSize;
constexpr int kRadius = 6;
constexpr int kInitialCount = 409;
constexpr int kMaxRelaxations = 32768;

// exp(−d²/4.5) for d² = 0..72 (σ = 1.5), as correctly rounded doubles. Written out rather
// than computed: libm builds may differ in the last bit, and a single bit can change which
// cell wins a tie and so the whole table.
constexpr double kGaussianBySquaredDistance[73] = {
    0x1.0000000000000p+0,  // 0
    0x1.99fa40bc6c5f7p-1,  // 1
    0x1.4848cbbe4955bp-1,  // 2
    0.0,  // 3 (no offset pair has this distance)
    0x1.a4fa9ecad91c2p-2,  // 4
    0x1.5117f772d475fp-2,  // 5
    0.0,  // 6 (no offset pair has this distance)
    0.0,  // 7 (no offset pair has this distance)
    0x1.5a23a7320f89bp-3,  // 8
    0x1.152aaa3bf81ccp-3,  // 9
    0x1.bbe01bbab92f7p-4,  // 10
    0.0,  // 11 (no offset pair has this distance)
    0.0,  // 12 (no offset pair has this distance)
    0x1.c7c956e0956a6p-5,  // 13
    0.0,  // 14 (no offset pair has this distance)
    0.0,  // 15 (no offset pair has this distance)
    0x1.d40464ea76e2cp-6,  // 16
    0x1.76c243ef5bbebp-6,  // 17
    0x1.2c155b8213cf4p-6,  // 18
    0.0,  // 19 (no offset pair has this distance)
    0x1.80d0b2146357ap-7,  // 20
    0.0,  // 21 (no offset pair has this distance)
    0.0,  // 22 (no offset pair has this distance)
    0.0,  // 23 (no offset pair has this distance)
    0.0,  // 24 (no offset pair has this distance)
    0x1.fab6c122cebaap-9,  // 25
    0x1.95bea895eea34p-9,  // 26
    0.0,  // 27 (no offset pair has this distance)
    0.0,  // 28 (no offset pair has this distance)
    0x1.a0a1f2d202261p-10,  // 29
    0.0,  // 30 (no offset pair has this distance)
    0.0,  // 31 (no offset pair has this distance)
    0x1.abd0088648e47p-11,  // 32
    0.0,  // 33 (no offset pair has this distance)
    0x1.124e18f5346fbp-11,  // 34
    0.0,  // 35 (no offset pair has this distance)
    0x1.5fc21041027adp-12,  // 36
    0x1.19aa743793f82p-12,  // 37
    0.0,  // 38 (no offset pair has this distance)
    0.0,  // 39 (no offset pair has this distance)
    0x1.2139602f83846p-13,  // 40
    0x1.cf2f65d71023dp-14,  // 41
    0.0,  // 42 (no offset pair has this distance)
    0.0,  // 43 (no offset pair has this distance)
    0.0,  // 44 (no offset pair has this distance)
    0x1.7cd79b5647c9bp-15,  // 45
    0.0,  // 46 (no offset pair has this distance)
    0.0,  // 47 (no offset pair has this distance)
    0.0,  // 48 (no offset pair has this distance)
    0.0,  // 49 (no offset pair has this distance)
    0x1.f57b7afa64369p-17,  // 50
    0.0,  // 51 (no offset pair has this distance)
    0x1.418a67b48951fp-17,  // 52
    0.0,  // 53 (no offset pair has this distance)
    0.0,  // 54 (no offset pair has this distance)
    0.0,  // 55 (no offset pair has this distance)
    0.0,  // 56 (no offset pair has this distance)
    0.0,  // 57 (no offset pair has this distance)
    0.0,  // 58 (no offset pair has this distance)
    0.0,  // 59 (no offset pair has this distance)
    0.0,  // 60 (no offset pair has this distance)
    0x1.5c2058bc979a2p-20,  // 61
    0.0,  // 62 (no offset pair has this distance)
    0.0,  // 63 (no offset pair has this distance)
    0.0,  // 64 (no offset pair has this distance)
    0.0,  // 65 (no offset pair has this distance)
    0.0,  // 66 (no offset pair has this distance)
    0.0,  // 67 (no offset pair has this distance)
    0.0,  // 68 (no offset pair has this distance)
    0.0,  // 69 (no offset pair has this distance)
    0.0,  // 70 (no offset pair has this distance)
    0.0,  // 71 (no offset pair has this distance)
    0x1.e355bbaee85cbp-24,  // 72
};

class VoidAndCluster {
public:
    VoidAndCluster() : set_(kCells, 0), energy_(kCells, 0.0) {}

    std::array<int, kCells> ranks() {
        // Initial pattern from a fixed linear congruential sequence.
        std::uint32_t s = 0x9E3779B9u;
        int count = 0;
        while (count < kInitialCount) {
            s = s * 1664525u + 1013904223u;
            const int k = static_cast<int>((s >> 8) & 0xFFFu);
            if (set_[k]) continue;
            place(k);
            ++count;
        }

        // Relax: move the tightest cluster's point into the largest void until stable.
        for (int i = 0; i < kMaxRelaxations; ++i) {
            const int c = tightestCluster();
            take(c);
            const int v = largestVoid();
            if (v == c) {
                place(c);
                break;
            }
            place(v);
        }

        std::array<int, kCells> rank{};
        const std::vector<std::uint8_t> savedSet = set_;
        const std::vector<double> savedEnergy = energy_;

        for (int r = kInitialCount - 1; r >= 0; --r) {
            const int c = tightestCluster();
            take(c);
            rank[c] = r;
        }

        set_ = savedSet;
        energy_ = savedEnergy;
        for (int r = kInitialCount; r < kCells; ++r) {
            const int v = largestVoid();
            place(v);
            rank[v] = r;
        }
        return rank;
    }

private:
    void splat(int k, double sign) {
        const int row = k / kSize;
        const int col = k % kSize;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                const int cell = ((row + dy) & (kSize - 1)) * kSize + ((col + dx) & (kSize - 1));
                const double weight = kGaussianBySquaredDistance[dx * dx + dy * dy];
                if (sign > 0) energy_[cell] += weight;
                else energy_[cell] -= weight;
            }
        }
    }
    void place(int k) {
        set_[k] = 1;
        splat(k, 1.0);
    }
    void take(int k) {
        set_[k] = 0;
        splat(k, -1.0);
    }
    // Set cell of largest energy; the lowest index wins ties.
    int tightestCluster() const {
        int best = -1;
        for (int k = 0; k < kCells; ++k) {
            if (set_[k] && (best < 0 || energy_[k] > energy_[best])) best = k;
        }
        return best;
    }
    // Clear cell of smallest energy; the lowest index wins ties.
    int largestVoid() const {
        int best = -1;
        for (int k = 0; k < kCells; ++k) {
            if (!set_[k] && (best < 0 || energy_[k] < energy_[best])) best = k;
        }
        return best;
    }

    std::vector<std::uint8_t> set_;
    std::vector<double> energy_;
};

}  // namespace

const float* pbBlueNoiseTable() {
    static std::once_flag once;
    static std::array<float, kCells> table{};
    std::call_once(once, [] {
        const std::array<int, kCells> rank = VoidAndCluster().ranks();
        for (int k = 0; k < kCells; ++k) {
            table[k] = static_cast<float>((rank[k] + 0.5) / kCells);
        }
    });
    return table.data();
}

float pbBlueNoiseOffset(int x, int y, int channel) {
    // Masking with 63 is the mathematical modulo for negative coordinates too.
    const float t = pbBlueNoiseTable()[(y & (kSize - 1)) * kSize + (x & (kSize - 1))];
    const float v = t + static_cast<float>(channel) * 0.618034f;
    return v - std::floor(v);
}

}  // namespace vt
