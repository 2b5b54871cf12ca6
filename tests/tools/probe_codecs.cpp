/*
 * Two probe subcommands decode one video frame into a raw file of 16-bit little-endian planes and
 * print the picture's geometry as key=value lines. decode-frame feeds a bare ProRes frame read
 * from disk straight to the ProRes decoder, then reads the planes into zeroed buffers padded to
 * whole 16-pixel columns and 32-row bands. decode opens a MOV or MXF file, seeks its reader to
 * frame N and passes that coded frame of the video track to decode_picture, copying out the
 * picture's planes. Both hand their planes, visible widths and byte pitches to write_planes, which
 * crops each row to its width.
 */
#include "probe.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/prores_decoder.h"
#include "runtime/thread_pool.h"

namespace {

// Planes Y', Cb, Cr one after the other, 16-bit little-endian words,
// cropped to the picture; chroma as wide as the stream's layout has it.
bool write_planes(const std::string& path, const std::vector<std::vector<uint16_t>>& planes, const int* widths,
                  const int* pitches, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    // An unopenable path returns false before anything is written.
    if (!out) return false;
    bool ok = true;
    std::vector<uint8_t> row;
    for (int p = 0; p < 3 && ok; ++p) {
        row.resize(2 * static_cast<size_t>(widths[p]));
        for (int y = 0; y < height && ok; ++y) {
            // Pitches are in bytes, so each row starts pitch/2 words after the previous one; a
            // 4:2:2 chroma plane with a pitch of 1920 bytes steps 960 words per row.
            const uint16_t* src = planes[p].data() + static_cast<size_t>(y) * (pitches[p] / 2);
            for (int x = 0; x < widths[p]; ++x) {
                // Low byte first, split by shifts, so the file is little-endian whatever the host
                // byte order.
                row[2 * x] = static_cast<uint8_t>(src[x]);
                row[2 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            }
            // Only widths[p] words of each row are written, so padding past the visible width is
            // dropped; a failed write ends both loops.
            ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
        }
    }
    // fclose runs even after a failed write, and its own failure also makes the result false.
    return std::fclose(out) == 0 && ok;
}

int decode_frame(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: probe decode-frame FRAME OUT\n");
        return 2;
    }
    std::vector<unsigned char> frame;
    if (!probe_read_file(args[0], frame)) {
        std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
        return 1;
    }
    // Pool and semaphore are both sized to the usable thread count and are attached before decode
    // runs.
    ORVEXThreadPool pool(orvex_usable_threads());
    ORVEXSemaphore semaphore(orvex_usable_threads());
    ORVEXPRDecoder decoder;
    decoder.set_thread_pool(&pool, &semaphore);
    const int result = decoder.decode(frame.data(), static_cast<int>(frame.size()));
    // Any result other than 1 counts as failure and is printed as returned.
    if (result != 1) {
        std::fprintf(stderr, "decode failed: %d\n", result);
        return 1;
    }
    const int width = decoder.width(), height = decoder.height();
    // Width rounds up to a multiple of 16 and height to a multiple of 32: 1920x1080 gives
    // 1920x1088, and a width of 1921 gives 1936.
    const int padded_w = (width + 15) & ~15, padded_h = (height + 31) & ~31;
    // 4:2:2 chroma is half the width rounded up, so a width of 1921 gives 961 visible chroma
    // words.
    const int chroma_w = decoder.is_444() ? width : (width + 1) / 2;
    const int widths[3] = {width, chroma_w, chroma_w};
    // Byte pitches: luma holds padded_w words per row, 4:4:4 chroma the same, and 4:2:2 chroma
    // padded_w bytes, which is half as many words.
    const int pitches[3] = {2 * padded_w, decoder.is_444() ? 2 * padded_w : padded_w,
                            decoder.is_444() ? 2 * padded_w : padded_w};
    std::vector<std::vector<uint16_t>> planes(3);
    void* ptrs[3];
    for (int p = 0; p < 3; ++p) {
        // Each plane is zero-filled for the full padded height at its pitch before read fills it.
        planes[p].assign(static_cast<size_t>(pitches[p] / 2) * padded_h, 0);
        ptrs[p] = planes[p].data();
    }
    decoder.read(ptrs, pitches, 3, 0);
    if (!write_planes(args[1], planes, widths, pitches, height)) {
        std::fprintf(stderr, "cannot write %s\n", args[1].c_str());
        return 1;
    }
    std::printf("width=%d\nheight=%d\nchroma=%s\ninterlace=%d\n", width, height, decoder.is_444() ? "444" : "422",
                decoder.field_order());
    return 0;
}

ProbeCommand reg_frame("decode-frame", "FRAME OUT  (one raw ProRes frame -> 16-bit LE planes)", decode_frame);

}  // namespace

#include "codecs/decoder_filters.h"
#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mxf/mxf_info.h"
#include "mxf/mxf_parser.h"
#include "runtime/media_id.h"
#include "runtime/media_tracks.h"

namespace {

int decode_file(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: probe decode FILE N OUT\n");
        return 2;
    }
    const char* path = args[0].c_str();
    // Text that is not a number parses as 0, so frame 0 is taken.
    const unsigned long n = std::strtoul(args[1].c_str(), nullptr, 10);
    // info stays held for the whole function, because the reader is given only its raw pointer.
    std::shared_ptr<orvex_media_info> info;
    std::shared_ptr<orvex_reader> reader;
    // Only MOV and MXF containers get a reader; any other kind leaves reader null and ends with
    // the open error.
    const unsigned int kind = file_type(path);
    if (kind == orvex_container_mov) {
        info = create_mov_info(path, nullptr);
        if (info) reader = create_mov_reader(path, info.get());
    } else if (kind == orvex_container_mxf) {
        info = create_mxf_info(path, nullptr);
        if (info) reader = create_mxf_reader(path, info.get());
    }
    if (!reader) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    const VideoTrack video = find_video_track(info.get());
    const unsigned int codec = video.video ? video.video->codec : 0;
    const unsigned int track = video.record.track;
    // Only codec codes 1 and 2 go on to decoding; a file with no video record gives code 0 and is
    // refused here.
    if (codec != 1 && codec != 2) {
        std::fprintf(stderr, "no ProRes or VC-3 video in %s\n", path);
        return 1;
    }
    // The reader is positioned on frame N first, so the read below returns that frame's coded data
    // for the video track.
    if (reader->seek(static_cast<unsigned int>(n), 0) != 0) {
        std::fprintf(stderr, "cannot seek to frame %lu\n", n);
        return 1;
    }
    auto coded = reader->read(track);
    if (!coded) {
        std::fprintf(stderr, "no frame %lu\n", n);
        return 1;
    }
    ORVEXThreadPool pool(orvex_usable_threads());
    int result = 0;
    // decode_picture reports its status through result, which is printed when no picture comes
    // back.
    const auto picture = decode_picture(codec, pool, coded, &result);
    if (!picture) {
        std::fprintf(stderr, "frame %lu does not decode (%d)\n", n, result);
        return 1;
    }
    auto& pic = *picture;
    const int width = static_cast<int>(pic.width()), height = static_cast<int>(pic.height());
    // A colour space of 5 keeps chroma full width; any other value halves it, rounding up.
    const int chroma_w = pic.color_space() == 5 ? width : (width + 1) / 2;
    const int widths[3] = {width, chroma_w, chroma_w};
    std::vector<std::vector<uint16_t>> planes(3);
    int pitches[3];
    for (int p = 0; p < 3; ++p) {
        // Each plane keeps the picture's own pitch and is copied whole as size(p)/2 words, so
        // write_planes steps through rows as the decoder laid them out.
        pitches[p] = pic.pitch(p);
        const uint16_t* words = reinterpret_cast<const uint16_t*>(pic.data(p));
        planes[p].assign(words, words + pic.size(p) / 2);
    }
    if (!write_planes(args[2], planes, widths, pitches, height)) {
        std::fprintf(stderr, "cannot write %s\n", args[2].c_str());
        return 1;
    }
    std::printf("width=%d\nheight=%d\nformat=%d\nframe=%u\n", width, height, pic.color_space(), pic.frame());
    return 0;
}

ProbeCommand reg_decode("decode", "FILE N OUT  (frame N of a MOV or MXF through its decoder -> 16-bit LE planes)",
                        decode_file);

}  // namespace
