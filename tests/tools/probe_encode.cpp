/*
 * The encode subcommand checks its arguments and the size of a raw input picture, turns that
 * picture into one ProRes frame written to OUT, and prints the frame's size. parse_int validates
 * each numeric argument. The encoder is given a thread pool and semaphore, an optional target size
 * and its geometry through init, which must succeed before encode runs; read then copies the
 * finished frame out.
 */
#include "probe.h"

#include "codecs/prores_encoder.h"
#include "runtime/thread_pool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole decimal string within [lo, hi]: "12" passes, while "", "12x" or a value
// past hi fails and leaves out untouched.
bool parse_int(const std::string& s, long lo, long hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

// One raw picture (Y', Cb, Cr planes of 16-bit little-endian words holding
// 12-bit values, chroma full or half width) into one raw ProRes frame.
int encode(const std::vector<std::string>& args) {
    // Seven arguments, or eight when the optional TARGET is given.
    if (args.size() != 7 && args.size() != 8) {
        std::fprintf(stderr, "usage: probe encode IN.yuv WIDTH HEIGHT FORMAT PROFILE INTERLACE OUT [TARGET]\n");
        return 2;
    }
    int width = 0, height = 0, profile = 0, interlace = 0, target = 0;
    if (!parse_int(args[1], 1, 65535, width) || !parse_int(args[2], 1, 65535, height)) {
        std::fprintf(stderr, "bad picture size\n");
        return 2;
    }
    if (args[3] != "444" && args[3] != "422") {
        std::fprintf(stderr, "FORMAT must be 444 or 422\n");
        return 2;
    }
    if (!parse_int(args[4], 0, 5, profile) || !parse_int(args[5], 0, 2, interlace)) {
        std::fprintf(stderr, "PROFILE must be 0..5 and INTERLACE 0..2\n");
        return 2;
    }
    // TARGET must be at least 1, so a target of 0 means set_target_size is never called.
    if (args.size() == 8 && !parse_int(args[7], 1, 0x7FFFFFFF, target)) {
        std::fprintf(stderr, "bad TARGET\n");
        return 2;
    }
    const bool is444 = args[3] == "444";
    const size_t chroma_width = is444 ? size_t(width) : (size_t(width) + 1) / 2;
    const size_t luma = size_t(width) * height, chroma = chroma_width * height;
    std::vector<unsigned char> raw;
    if (!probe_read_file(args[0], raw)) {
        std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
        return 1;
    }
    // For a 1920x1080 4:2:2 picture, luma is 2073600 words and each chroma plane 960x1080 =
    // 1036800, so at least 8294400 bytes are needed; any extra bytes are ignored.
    if (raw.size() < 2 * (luma + 2 * chroma)) {
        std::fprintf(stderr, "%s holds %zu bytes, a %dx%d picture needs %zu\n", args[0].c_str(), raw.size(), width,
                     height, 2 * (luma + 2 * chroma));
        return 1;
    }
    std::vector<uint16_t> words(luma + 2 * chroma);
    // The bytes are copied unchanged: Y' first, then Cb, then Cr, matching the plane pointers set
    // up below.
    std::memcpy(words.data(), raw.data(), 2 * words.size());

    const unsigned threads = orvex_usable_threads();
    ORVEXThreadPool pool(threads);
    ORVEXSemaphore semaphore(threads);
    ORVEXPREcnoder encoder;
    encoder.set_thread_pool(&pool, &semaphore);
    if (target) encoder.set_target_size(target);
    // 5 is passed for 444 and 4 for 422; init refuses geometry it cannot encode.
    if (!encoder.init(width, height, is444 ? 5 : 4, profile, interlace)) {
        std::fprintf(stderr, "cannot encode this geometry\n");
        return 1;
    }
    void* planes[3] = {words.data(), words.data() + luma, words.data() + luma + chroma};
    // Byte pitches of the packed input rows: twice each plane's width in words.
    int pitches[3] = {2 * width, int(2 * chroma_width), int(2 * chroma_width)};
    // A negative size means the picture does not fit its budget; otherwise it sizes the buffer
    // read fills, and the count read returns is what is written.
    const int32_t size = encoder.encode(planes, pitches, 3, true);
    if (size < 0) {
        std::fprintf(stderr, "cannot fit the picture into its budget\n");
        return 1;
    }
    std::vector<unsigned char> frame(static_cast<size_t>(size));
    const uint32_t written = encoder.read(frame.data());
    FILE* out = std::fopen(args[6].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", args[6].c_str());
        return 1;
    }
    const bool ok = std::fwrite(frame.data(), 1, written, out) == written;
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "cannot write %s\n", args[6].c_str());
        return 1;
    }
    std::printf("size=%u\n", written);
    return 0;
}

ProbeCommand reg("encode", "IN.yuv WIDTH HEIGHT FORMAT(444|422) PROFILE(0..5) INTERLACE(0..2) OUT [TARGET]", encode);

}  // namespace
