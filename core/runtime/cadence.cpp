#include "cadence.h"

namespace {

__extension__ typedef unsigned __int128 u128;

const uint32_t k2997PerFrame[5] = {1602, 1601, 1602, 1601, 1602};
const uint32_t k2997Before[5] = {0, 1602, 3203, 4805, 6406};
const uint32_t k5994PerFrame[5] = {801, 801, 800, 801, 801};
const uint32_t k5994Before[5] = {0, 801, 1602, 2402, 3203};

struct Rates {
    bool table;  // 48 kHz: the per-rate cadence
    float r;     // frames per second
    uint32_t F;  // frames per second, rounded
    uint32_t R;  // samples per second
    uint32_t num, den;  // frames per second, exactly
};

Rates rates_of(uint32_t rate, uint32_t divider, uint32_t numerator, uint32_t denominator) {
    Rates x;
    if (divider == 0) divider = 1;
    if (denominator == 0) denominator = 1;
    x.table = rate == 48000u * divider;
    x.r = float(numerator) / float(denominator);
    x.F = uint32_t(x.r + 0.5f);
    if (x.F == 0) x.F = 1;
    x.R = rate / divider;
    x.num = numerator ? numerator : 1;
    x.den = denominator;
    return x;
}

// Samples before frame n at rates without a table: the exact picture time
// in samples, rounded down, so that the sound of 29.97 or 23.976 frames a
// second at 44.1 or 96 kHz never drifts from the pictures (a rounded frame
// rate loses a sample every thousand frames).
uint32_t linear_before(uint32_t n, const Rates& x) {
    if (n == 0) return 0;
    const u128 product = static_cast<u128>(uint64_t(n) * x.R) * x.den;
    return static_cast<uint32_t>(product / x.num);
}

uint32_t table_per_frame(uint32_t f, float r) {
    if (r < 24) return 2002;
    if (r < 25) return 2000;
    if (r < 29) return 1920;
    if (r < 30) return k2997PerFrame[f % 5];
    if (r < 48) return 1600;
    if (r < 50) return 1000;
    if (r < 59) return 960;
    if (r < 60) return k5994PerFrame[f % 5];
    return 800;
}

uint32_t table_before(uint32_t f, float r) {
    if (r >= 29 && r < 30) return (f / 5) * 8008 + k2997Before[f % 5];
    if (r >= 59 && r < 60) return (f / 5) * 4004 + k5994Before[f % 5];
    return f * table_per_frame(0, r);
}

}  // namespace

uint32_t samples_per_frame(uint32_t frame, uint32_t rate, uint32_t divider, uint32_t numerator,
                           uint32_t denominator) {
    Rates x = rates_of(rate, divider, numerator, denominator);
    if (x.table) return table_per_frame(frame, x.r);
    return linear_before(frame + 1, x) - linear_before(frame, x);
}

uint32_t samples_before_frame(uint32_t frame, uint32_t rate, uint32_t divider, uint32_t numerator,
                              uint32_t denominator) {
    if (frame == 0) return 0;
    Rates x = rates_of(rate, divider, numerator, denominator);
    if (x.table) return table_before(frame, x.r);
    return linear_before(frame, x);
}

uint32_t frame_from_samples(uint32_t samples, uint32_t rate, uint32_t divider, uint32_t numerator,
                            uint32_t denominator) {
    Rates x = rates_of(rate, divider, numerator, denominator);
    if (x.R == 0) return 0;
    if (!x.table) {
        // The last frame whose sound starts at or before the position.
        uint64_t f = static_cast<uint64_t>(static_cast<u128>(uint64_t(samples) * x.num) /
                                           (uint64_t(x.R) * x.den));
        if (f > 0xFFFFFFFEu) f = 0xFFFFFFFEu;
        while (f > 0 && linear_before(uint32_t(f), x) > samples) --f;
        while (f < 0xFFFFFFFEu && linear_before(uint32_t(f + 1), x) <= samples) ++f;
        return uint32_t(f);
    }
    // Whole seconds count as R samples and F frames, also at NTSC rates.
    uint32_t whole = (samples / x.R) * x.F;
    uint32_t s = samples % x.R;
    uint32_t i = 0;
    for (; i < x.F; ++i) {
        if (i == 0) continue;
        uint32_t start = table_before(i, x.r);
        if (start > s) break;
    }
    return whole + i - 1;
}
