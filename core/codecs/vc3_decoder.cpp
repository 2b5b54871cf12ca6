/*
 * Validates a VC-3 frame's fixed prefix and reads big-endian fields at fixed offsets into members,
 * including the picture size, field mode, compression id and macroblock rows. It then derives the
 * header's size from the row count. No pixel data is produced.
 */
#include "codecs/vc3_decoder.h"

namespace {
inline int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
}  // namespace

int ORVEXVC3Decoder::parse(const uint8_t* h) {
    if (h[0] != 0x00 || h[1] != 0x00 || h[2] != 0x02 || h[3] != 0x80 || h[4] > 3) return 0;
    field_mode_ = (h[5] & 2) ? 1 + (h[5] & 1) : 0;
    byte6_flag_ = h[6] & 0x20;
    height_ = be16(h + 24);
    width_ = be16(h + 26);
    if (h[33] < 0x20) return 0;
    compression_id_ = (uint32_t(h[40]) << 24) | (uint32_t(h[41]) << 16) | (uint32_t(h[42]) << 8) | h[43];
    mb_rows_ = be16(h + 364);
    byte44_flag_ = h[44] & 1;
    flag_444_ = h[44] & 0x40;
    // With 100 macroblock rows the size is 368 + 400 = 768. At 68 rows or fewer it is 640.
    const int header = mb_rows_ > 68 ? 368 + 4 * mb_rows_ : 640;
    return header;
}

int ORVEXVC3Decoder::decode(const void* frame, int size) {
    if (!frame || size < kMinFrame) return 0;
    header_size_ = parse(static_cast<const uint8_t*>(frame));
    // parse returns 0 for a rejected header, so any size above 1 means accepted.
    return header_size_ > 1 ? 1 : 0;
}

void ORVEXVC3Decoder::read(void**, const int*, int, int) {}
