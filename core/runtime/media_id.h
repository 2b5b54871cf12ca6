// Container detection, codec FourCCs and ProRes frame-header readers.
#pragma once

#include "orvex.h"

#include <cstddef>

enum : unsigned int {
    orvex_container_mxf = 0,
    orvex_container_mov = 1,
    orvex_container_png = 2,
    orvex_container_none = 0xFFFFFFFFu,
};

constexpr unsigned int orvex_fourcc(const char (&s)[5]) {
    return (unsigned(static_cast<unsigned char>(s[0])) << 24) | (unsigned(static_cast<unsigned char>(s[1])) << 16) |
           (unsigned(static_cast<unsigned char>(s[2])) << 8) | unsigned(static_cast<unsigned char>(s[3]));
}

unsigned int file_type(const char* path);
bool is_mov_prores(int fourcc);
bool is_mov_dnx(unsigned int fourcc);
const char* profile_name(int fourcc);

// The readers take the stored frame from its size word on. Those with a
// length return nothing (or 0) for a frame too short or not "icpf".
bool read_frame_info(const void* frame, size_t length, int* chroma, int* interlace, int* matrix);
bool read_pr_info(const void* frame, size_t length, prores_stream_info* info);
unsigned int prores_frame_size(const void* frame, size_t length);
// Where the first picture of a ProRes frame starts: 8 plus the frame
// header's size field, which covers the fixed fields (20 bytes) and the
// quantisation matrices its load flags say it carries (64 bytes each; a
// matrix left out takes its default). 0 for a size too small for those.
unsigned int prores_picture_offset(const void* frame, size_t length);

void float_fps_to_rational(float fps, unsigned int& numerator, unsigned int& denominator);
// The standard rate nearest to num / den frames per second (64-bit integers
// taken from the file) when one lies within 0.5 %; other rates, and 0/0,
// go through float_fps_to_rational.
void exact_fps_to_rational(uint64_t num, uint64_t den, unsigned int& numerator, unsigned int& denominator);
unsigned int plane_pitch(int format, unsigned int width, int plane);
