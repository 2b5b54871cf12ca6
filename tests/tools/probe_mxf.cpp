/*
 * Prints what the MXF reader finds in one file: either one line per video frame with its offset
 * and size, or key=value records for each track followed by the picture-descriptor metadata. Both
 * commands open the file through the shared helper, which requires exactly one argument. Both are
 * registered through ProbeCommand objects built at static initialisation.
 */
#include "probe_mxf.h"

#include "probe.h"

#include "mxf/mxf_info.h"
#include "mxf/mxf_meta.h"

#include <cinttypes>

namespace {

// Returns null when the argument count is not exactly one or the file does not open as MXF, after
// printing a line on stderr; callers then exit 1.
std::shared_ptr<orvex_media_info> open_info(const std::vector<std::string>& args, const char* usage) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe %s FILE\n", usage);
        return nullptr;
    }
    auto info = create_mxf_info(args[0].c_str(), nullptr);
    if (!info) std::fprintf(stderr, "cannot open %s as MXF\n", args[0].c_str());
    return info;
}

// Reads the code most significant byte first and replaces bytes outside printable ASCII with '.',
// so 0x41420043 gives "AB.C".
std::string fourcc_text(uint32_t f) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((f >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

}  // namespace

int probe_mxf_frames(const std::vector<std::string>& args) {
    auto info = open_info(args, "frames");
    if (!info) return 1;
    // The frame table is read only through the reader type; any other index, or none, ends the
    // command with status 1 and no message.
    auto* reader = dynamic_cast<MXFReader*>(frame_index_of(info.get()));
    if (!reader) return 1;
    // Each line holds the frame number, then what sample_offset and sample_size return for it with
    // first argument 0, as unsigned 64-bit decimals.
    for (size_t f = 0; f < reader->frames(); ++f)
        std::printf("%zu %" PRIu64 " %" PRIu64 "\n", f, reader->sample_offset(0, f, 1), reader->sample_size(0, f));
    return 0;
}

int probe_mxf_info(const std::vector<std::string>& args) {
    auto info = open_info(args, "info");
    if (!info) return 1;
    // The same key=value layout as the QuickTime records.
    std::printf("tracks=%u\n", info->tracks());
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        info->track_info(i, &t);
        std::printf("[track %u]\n", i);
        // t.info is cast to the descriptor type matching the kind; any other kind prints only
        // kind=other.
        if (t.kind == orvex_track_video) {
            const auto* v = static_cast<const orvex_video_info*>(t.info);
            std::printf("kind=video\nwidth=%u\nheight=%u\nframes=%u\nfps=%u/%u\nfield_order=%d\ncodec=%u\nfourcc=%s\n"
                        "chroma_format=%u\nbit_depth=%u\nmatrix=%u\nprores_info=%d\n",
                        v->width, v->height, v->frame_count, v->fps_num, v->fps_den, v->field_layout, v->codec,
                        fourcc_text(v->fourcc).c_str(), v->chroma_format, v->bit_depth, v->color_matrix,
                        t.prores ? 1 : 0);
            if (t.prores)
                std::printf("prores.interlace=%u\nprores.aspect=%u\nprores.frame_rate=%u\nprores.primaries=%u\n"
                            "prores.transfer=%u\nprores.matrix=%u\nprores.alpha=%u\n",
                            t.prores->interlace_mode, t.prores->aspect_ratio, t.prores->frame_rate,
                            t.prores->primaries, t.prores->transfer, t.prores->matrix, t.prores->alpha_info);
        } else if (t.kind == orvex_track_audio) {
            const auto* a = static_cast<const orvex_audio_info*>(t.info);
            std::printf("kind=audio\nrate=%u/%u\nbig_endian=%u\nfourcc=%s\nchannels=%u\nbits=%u\n", a->rate_num,
                        a->rate_den, a->big_endian, fourcc_text(a->fourcc).c_str(), a->channels, a->bits);
        } else if (t.kind == orvex_track_timecode) {
            const auto* tc = static_cast<const orvex_timecode_info*>(t.info);
            std::printf("kind=timecode\nstart=%" PRIu64 "\ntimebase=%u\ntimescale=%u\nframe_duration=%u\ndrop=%u\n",
                        tc->start_frame, tc->timebase, tc->timescale, tc->frame_duration, tc->drop);
        } else {
            std::printf("kind=other\n");
        }
    }
    // Zero-initialised so that fields the property call leaves alone print as 0; color_range is
    // preset to the absent marker.
    orvex_mxf_meta m{};
    m.color_range = orvex_mxf_absent;
    orvex_property p{orvex_prop_mxf_meta, &m};
    info->get_property(&p);
    // Absent values print as -1.
    auto v = [](uint32_t x) { return x == orvex_mxf_absent ? -1LL : static_cast<long long>(x); };
    std::printf("[mxf_meta]\ndepth=%lld\nblack_ref=%lld\nwhite_ref=%lld\ntransfer=%lld\nequations=%lld\n"
                "primaries=%lld\n",
                v(m.depth), v(m.black_ref), v(m.white_ref), v(m.transfer), v(m.equations), v(m.primaries));
    std::printf("display=%d\n", m.display.present);
    // The presence flag is always printed, but the coordinates are printed only when it is
    // positive; first, second and third print as green, blue and red.
    if (m.display.present > 0)
        std::printf("display.green=%u,%u\ndisplay.blue=%u,%u\ndisplay.red=%u,%u\n", m.display.first_x,
                    m.display.first_y, m.display.second_x, m.display.second_y, m.display.third_x, m.display.third_y);
    std::printf("white_point=%d\n", m.white_point.present);
    if (m.white_point.present > 0) std::printf("white_point.xy=%u,%u\n", m.white_point.x, m.white_point.y);
    std::printf("max_luminance=%d\n", m.luma.max_present);
    if (m.luma.max_present > 0) std::printf("max_luminance.value=%u\n", m.luma.max_luminance);
    std::printf("min_luminance=%d\n", m.luma.min_present);
    if (m.luma.min_present > 0) std::printf("min_luminance.value=%u\n", m.luma.min_luminance);
    return 0;
}

namespace {
ProbeCommand frames_reg("mxf-frames", "FILE  (MXF: <frame> <offset> <size> per video frame)", probe_mxf_frames);
ProbeCommand info_reg("mxf-info", "FILE  (MXF track records and picture-descriptor record, key=value)", probe_mxf_info);
}  // namespace
