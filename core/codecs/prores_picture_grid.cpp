#include "codecs/prores_picture.h"

std::vector<PRPicture::SliceGeometry> PRPicture::grid(int width, int height) {
    std::vector<SliceGeometry> slices;
    if (width < 1 || height < 1) return slices;
    const int mb_w = (width + 15) / 16;
    const int mb_h = (height + 15) / 16;
    slices.reserve(static_cast<size_t>(mb_h) * (mb_w / 8 + 3));
    for (int row = 0; row < mb_h; ++row) {
        int col = 0;
        for (int k = 0; k < mb_w / 8; ++k, col += 8) slices.push_back({8, 16 * col, 16 * row});
        for (int size = 4; size >= 1; size /= 2)
            if (mb_w & size) {
                slices.push_back({size, 16 * col, 16 * row});
                col += size;
            }
    }
    return slices;
}
