#include "probe_mxf.h"

#include "probe.h"

#include "mxf/mxf_info.h"
#include "mxf/mxf_meta.h"

#include <cinttypes>

namespace {

std::shared_ptr<orvex_media_info> open_info(const std::vector<std::string>& args, const char* usage) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe %s FILE\n", usage);
        return nullptr;
    }
    auto info = create_mxf_info(args[0].c_str(), nullptr);
    if (!info) std::fprintf(stderr, "cannot open %s as MXF\n", args[0].c_str());
    return info;
}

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
    orvex_property p{orvex_prop_offset_reader, nullptr};
    info->get_property(&p);
    auto* reader = static_cast<MXFReader*>(static_cast<orvex_offset_reader*>(p.value));
    for (size_t f = 0; f < reader->frames(); ++f)
        std::printf("%zu %" PRIu64 " %" PRIu64 "\n", f, reader->sample_offset(0, f, 1), reader->sample_size(0, f));
    return 0;
}

int probe_mxf_info(const std::vector<std::string>& args) {
    auto info = open_info(args, "info");
    if (!info) return 1;
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        info->track_info(i, &t);
        if (t.kind == orvex_track_video) {
            const auto* v = static_cast<const orvex_video_info*>(t.info);
            std::printf("track %u video width=%u height=%u frames=%u fps=%u/%u field=%d codec=%u fourcc=%s chroma=%u "
                        "depth=%u matrix=%u\n",
                        i, v->width, v->height, v->frame_count, v->fps_num, v->fps_den, v->field_layout, v->codec,
                        fourcc_text(v->fourcc).c_str(), v->chroma_format, v->bit_depth, v->color_matrix);
            if (t.prores)
                std::printf("track %u prores interlace=%u aspect=%u rate=%u primaries=%u transfer=%u matrix=%u "
                            "alpha=%u\n",
                            i, t.prores->interlace_mode, t.prores->aspect_ratio, t.prores->frame_rate,
                            t.prores->primaries, t.prores->transfer, t.prores->matrix, t.prores->alpha_info);
        } else if (t.kind == orvex_track_audio) {
            const auto* a = static_cast<const orvex_audio_info*>(t.info);
            std::printf("track %u audio rate=%u/%u channels=%u bits=%u fourcc=%s big_endian=%u\n", i, a->rate_num,
                        a->rate_den, a->channels, a->bits, fourcc_text(a->fourcc).c_str(), a->big_endian);
        } else if (t.kind == orvex_track_timecode) {
            const auto* tc = static_cast<const orvex_timecode_info*>(t.info);
            std::printf("track %u timecode start=%" PRIu64 " base=%u rate=%u/%u drop=%u\n", i, tc->start_frame,
                        tc->timebase, tc->timescale, tc->frame_duration, tc->drop);
        } else {
            std::printf("track %u other\n", i);
        }
    }
    orvex_mxf_meta m{};
    m.color_range = orvex_mxf_absent;
    orvex_property p{orvex_prop_mxf_meta, &m};
    info->get_property(&p);
    std::printf("mxf_meta depth=%d black=%d white=%d transfer=%u equations=%u primaries=%u\n",
                static_cast<int>(m.depth), static_cast<int>(m.black_ref), static_cast<int>(m.white_ref), m.transfer,
                m.equations, m.primaries);
    std::printf("mxf_meta display=%d %u,%u %u,%u %u,%u white_point=%d %u,%u luma=%d %u %d %u\n", m.display.present,
                m.display.first_x, m.display.first_y, m.display.second_x, m.display.second_y, m.display.third_x,
                m.display.third_y, m.white_point.present, m.white_point.x, m.white_point.y, m.luma.max_present,
                m.luma.max_luminance, m.luma.min_present, m.luma.min_luminance);
    return 0;
}

namespace {
ProbeCommand frames_reg("mxf-frames", "FILE  (MXF: <frame> <offset> <size> per video frame)", probe_mxf_frames);
ProbeCommand info_reg("mxf-info", "FILE  (MXF track records and picture-descriptor record)", probe_mxf_info);
}  // namespace
