/*
 * Converts PCM sample buffers of many layouts to 16-bit little-endian stereo for playback. A
 * reader function turns one sample of any width or byte order into a 16-bit value, and the convert
 * template applies it to whole frames, reading the left and right samples and writing four bytes
 * per frame. The exported wrappers fix the reader, the sample width and whether the source is
 * mono, and choose_audio_converter picks a wrapper from a layout or returns null.
 */
#include "pipeline/audio_convert.h"

#include <cmath>
#include <cstring>

namespace {

// One sample of `b` bytes reduced to its 16 most significant bits.
inline int16_t int_le(const unsigned char* p, unsigned int b) {
    // Keeps only the two highest bytes of a little-endian sample: b = 3 with bytes 0x11 0x22 0x33
    // gives 0x3322; b must be at least 2.
    return static_cast<int16_t>(uint16_t(p[b - 2]) | uint16_t(p[b - 1]) << 8);
}
inline int16_t int_be(const unsigned char* p, unsigned int) {
    return static_cast<int16_t>(uint16_t(p[1]) | uint16_t(p[0]) << 8);
}
// Unsigned 8-bit is centred on 128: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives 32512.
inline int16_t u8(const unsigned char* p, unsigned int) { return static_cast<int16_t>((int(p[0]) - 128) * 256); }
inline int16_t s8(const unsigned char* p, unsigned int) { return static_cast<int16_t>(int(int8_t(p[0])) * 256); }

template <bool BigEndian>
inline uint32_t bits32(const unsigned char* p) {
    return BigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
template <bool BigEndian>
inline int16_t flt(const unsigned char* p, unsigned int) {
    const uint32_t u = bits32<BigEndian>(p);
    float v;
    std::memcpy(&v, &u, 4);
    return float_to_s16(v);
}
template <bool BigEndian>
inline int16_t dbl(const unsigned char* p, unsigned int) {
    // A little-endian double keeps its high word at p + 4, a big-endian one at p.
    const uint64_t hi = bits32<BigEndian>(BigEndian ? p : p + 4);
    const uint64_t lo = bits32<BigEndian>(BigEndian ? p + 4 : p);
    const uint64_t u = hi << 32 | lo;
    double v;
    std::memcpy(&v, &u, 8);
    return float_to_s16(static_cast<float>(v));
}

// Writes left then right, each least significant byte first.
inline void put(unsigned char* d, int16_t left, int16_t right) {
    const uint16_t l = static_cast<uint16_t>(left), r = static_cast<uint16_t>(right);
    d[0] = static_cast<unsigned char>(l);
    d[1] = static_cast<unsigned char>(l >> 8);
    d[2] = static_cast<unsigned char>(r);
    d[3] = static_cast<unsigned char>(r >> 8);
}

// Frames of `channels` samples of `b` bytes each; only whole frames.
template <int16_t (*Read)(const unsigned char*, unsigned int), bool Mono>
void convert(const void* source, unsigned int bytes, void* destination, unsigned int b, unsigned int channels) {
    // A zero width, no channels, or a stereo conversion from fewer than two channels writes
    // nothing.
    if (b == 0 || channels == 0 || (!Mono && channels < 2)) return;
    // For mono a frame is one sample whatever the channel count. For example, b = 3, channels = 6
    // and 40 source bytes give frames of 18 bytes: two frames are converted and eight bytes
    // written, with the last four source bytes left unread.
    const uint64_t frame = uint64_t(b) * (Mono ? 1 : channels);
    const uint64_t frames = bytes / frame;
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);
    // The right channel is always the second sample of the frame; any samples after it are skipped
    // by stepping a whole frame.
    for (uint64_t i = 0; i < frames; ++i, s += frame, d += 4) put(d, Read(s, b), Mono ? 0 : Read(s + b, b));
}

}  // namespace

int16_t float_to_s16(float v) {
    // NaN compares unequal to itself; infinities fall to the clipping below.
    if (!(v == v)) return 0;  // NaN
    if (v > 1.0f) v = 1.0f;
    if (v < -1.0f) v = -1.0f;
    // The cast truncates towards zero, so 0.5 gives 16383 and -1.0 gives -32767, never -32768.
    return static_cast<int16_t>(static_cast<int32_t>(v * 32767.0f));
}

void XY_to_stereo16(const void* s, unsigned int n, void* d, unsigned int b, unsigned int c) {
    convert<int_le, false>(s, n, d, b, c);
}
void XY_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int b, unsigned int c) {
    convert<int_be, false>(s, n, d, b, c);
}
// Two channels of three bytes; a partial last frame is not converted, so
// nothing is written past the output sample.
void stereo24_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_le, false>(s, n, d, 3, 2);
}
void stereo24_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_be, false>(s, n, d, 3, 2);
}
void mono24_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_le, true>(s, n, d, 3, 1);
}
void mono24_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_be, true>(s, n, d, 3, 1);
}
void mono16_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_le, true>(s, n, d, 2, 1);
}
void mono16_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<int_be, true>(s, n, d, 2, 1);
}
void mono_flt_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<flt<false>, true>(s, n, d, 4, 1);
}
void XY_flt_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    convert<flt<false>, false>(s, n, d, 4, c);
}
void mono_flt_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<flt<true>, true>(s, n, d, 4, 1);
}
void XY_flt_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    convert<flt<true>, false>(s, n, d, 4, c);
}
void mono_dbl_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<dbl<false>, true>(s, n, d, 8, 1);
}
void XY_dbl_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    convert<dbl<false>, false>(s, n, d, 8, c);
}
void mono_dbl_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int) {
    convert<dbl<true>, true>(s, n, d, 8, 1);
}
void XY_dbl_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    convert<dbl<true>, false>(s, n, d, 8, c);
}
void mono_int_to_stereo16(const void* s, unsigned int n, void* d, unsigned int b, unsigned int) {
    convert<int_le, true>(s, n, d, b, 1);
}
void mono_int_to_stereo16_be(const void* s, unsigned int n, void* d, unsigned int b, unsigned int) {
    convert<int_be, true>(s, n, d, b, 1);
}
// A single channel uses the mono path, so its right output sample is silent rather than a copy of
// the left.
void u8_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    if (c == 1)
        convert<u8, true>(s, n, d, 1, 1);
    else
        convert<u8, false>(s, n, d, 1, c);
}
void s8_to_stereo16(const void* s, unsigned int n, void* d, unsigned int, unsigned int c) {
    if (c == 1)
        convert<s8, true>(s, n, d, 1, 1);
    else
        convert<s8, false>(s, n, d, 1, c);
}

// Widths above 8 bytes, zero widths and zero channels get no converter.
audio_converter choose_audio_converter(unsigned int b, unsigned int ch, bool big_endian, bool is_float) {
    if (b == 0 || ch == 0 || b > 8) return nullptr;
    const bool mono = ch == 1;
    // A float flag with 2 or 3 bytes is ignored and the data is converted as integers; other float
    // widths besides 4 and 8, including 1, give null.
    if (is_float && b != 2 && b != 3) {
        // Floats are converted as floats in either byte order.
        if (b == 4) return big_endian ? (mono ? mono_flt_to_stereo16_be : XY_flt_to_stereo16_be)
                                      : (mono ? mono_flt_to_stereo16 : XY_flt_to_stereo16);
        if (b == 8) return big_endian ? (mono ? mono_dbl_to_stereo16_be : XY_dbl_to_stereo16_be)
                                      : (mono ? mono_dbl_to_stereo16 : XY_dbl_to_stereo16);
        return nullptr;
    }
    // 8-bit samples follow byte order only as a marker: big-endian means signed and little-endian
    // means unsigned.
    if (b == 1) return big_endian ? s8_to_stereo16 : u8_to_stereo16;
    if (big_endian) {
        if (b == 2 && mono) return mono16_to_stereo16_be;
        if (b == 3 && mono) return mono24_to_stereo16_be;
        if (b == 3 && ch == 2) return stereo24_to_stereo16_be;
        return mono ? mono_int_to_stereo16_be : XY_to_stereo16_be;
    }
    if (b == 2 && mono) return mono16_to_stereo16;
    // 16-bit little-endian stereo is already the output format, so there is nothing to convert;
    // with more than two channels it falls to XY_to_stereo16, which drops the rest.
    if (b == 2 && ch == 2) return nullptr;
    if (b == 3 && mono) return mono24_to_stereo16;
    if (b == 3 && ch == 2) return stereo24_to_stereo16;
    return mono ? mono_int_to_stereo16 : XY_to_stereo16;
}
