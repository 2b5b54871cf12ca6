/*
 * Splits each macroblock row into slices of 2^slice_log2 macroblocks, then one smaller
 * power-of-two slice per set bit of the remainder; grid_size counts what grid builds.
 */
#include "codecs/prores_picture.h"

std::vector<PRPicture::SliceGeometry> PRPicture::grid(int width, int height, int slice_log2) {
    std::vector<SliceGeometry> slices;
    if (width < 1 || height < 1 || slice_log2 < 0 || slice_log2 > 3) return slices;
    const int mb_w = (width + 15) / 16;
    const int mb_h = (height + 15) / 16;
    const int full = 1 << slice_log2;
    // Each row adds at most three remainder slices, since full is at most 8.
    slices.reserve(static_cast<size_t>(mb_h) * (mb_w / full + 3));
    for (int row = 0; row < mb_h; ++row) {
        int col = 0;
        for (int k = 0; k < mb_w / full; ++k, col += full) slices.push_back({full, 16 * col, 16 * row});
        // For example, width 200 gives mb_w 13 and full 8: one 8-slice, then slices of 4 and 1,
        // because 13 has those bits set.
        for (int size = full / 2; size >= 1; size /= 2)
            if (mb_w & size) {
                slices.push_back({size, 16 * col, 16 * row});
                col += size;
            }
    }
    return slices;
}

int PRPicture::grid_size(int width, int height, int slice_log2) {
    if (width < 1 || height < 1 || slice_log2 < 0 || slice_log2 > 3) return 0;
    const int mb_w = (width + 15) / 16, rows = (height + 15) / 16;
    const int full = 1 << slice_log2;
    return rows * (mb_w / full + __builtin_popcount(static_cast<unsigned>(mb_w & (full - 1))));
}
