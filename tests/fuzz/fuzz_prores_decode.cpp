// ProRes frame decoding, whole and by rectangle, with the read-out.
#include "codecs/prores_decoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs need one rectangle byte and at least three frame bytes, and may be at most 16 MiB.
    if (size < 4 || size > (1u << 24)) return 0;
    // A single decoder is reused across inputs, so state left by one frame meets the next.
    static ORVEXPRDecoder decoder;
    const int rect = data[0];
    const uint8_t* frame = data + 1;
    const int n = static_cast<int>(size - 1);
    // Bits 0-1 pick x and bits 2-3 pick y, in steps of 16, and the top four bits pick a width of
    // 8..128; e.g. 0x25 gives x 16, y 16, width 24, and the height is always 16.
    const int x = (rect & 3) * 16, y = ((rect >> 2) & 3) * 16, w = 8 + (rect >> 4) * 8, h = 16;
    const int whole = decoder.decode(frame, n);
    for (int pass = 0; pass < 2; ++pass) {
        const int r = pass == 0 ? whole : decoder.decode_rect(frame, n, x, y, w, h);
        // Only a decode answering 1 is read out.
        if (r != 1) continue;
        // Planes of the frame rounded up to whole macroblocks, 32 rows.
        const int width = (decoder.width() + 15) / 16 * 16, height = (decoder.height() + 31) / 32 * 32;
        if (width <= 0 || height <= 0 || width > 8192 || height > 4352) continue;
        std::vector<uint16_t> planes[3];
        void* p[3];
        int pitches[3];
        for (int i = 0; i < 3; ++i) {
            planes[i].assign(size_t(width) * size_t(height), 0);
            p[i] = planes[i].data();
            // Samples are 16 bits, so each row takes width * 2 bytes.
            pitches[i] = width * 2;
        }
        if (pass == 0)
            decoder.read444(p, pitches, 3);
        else
            decoder.read_rect444(p, pitches, 3, x, y);
    }
    return 0;
}
