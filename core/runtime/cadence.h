// Sound samples per video frame, with the five-frame cadences of 29.97 and
// 59.94 frames per second at 48 kHz. Callers guarantee divider >= 1,
// rate >= divider, denominator >= 1 and a frame rate of at least 0.5.
#pragma once

#include <cstdint>

uint32_t samples_per_frame(uint32_t frame, uint32_t rate, uint32_t divider, uint32_t numerator, uint32_t denominator);
uint32_t samples_before_frame(uint32_t frame, uint32_t rate, uint32_t divider, uint32_t numerator,
                              uint32_t denominator);
uint32_t frame_from_samples(uint32_t samples, uint32_t rate, uint32_t divider, uint32_t numerator,
                            uint32_t denominator);
