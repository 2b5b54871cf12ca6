// Size budgets and quantiser scales of the ProRes encoder.
#pragma once

#include <cstdint>

class RateControl {
public:
    // Frame maximum in the high 32 bits, frame target (8/9 of it) in the
    // low 32 bits. 0 for a profile outside 0..5 or an empty picture.
    static uint64_t frame_size(int profile, int width, int height, int alpha, int is444);
    // Starting quantiser scale of a profile.
    static int get_quant(int profile);
    // Quantisation-matrix set of a profile (1 for unknown profiles).
    static int get_index(int profile);
    // Scale between q and the next trial scale q3 at which the payload is
    // expected to meet `budget`, from the payloads at the two scales.
    static int interpolate_quant(uint32_t budget, int q, int q3, uint32_t size_q, uint32_t size_q3);

    // 3^(i / 1024) in 16.16 fixed point, i = 0..1023.
    static const uint32_t rc_3_to_power_table[1024];
};
