// QuickTime media-information subcommands of the probe tool: the track
// records and metadata record as the core sees them, and the frame index.
#include "probe.h"
#include "probe_mxf.h"
#include "runtime/media_id.h"

#include "mov/mov_factories.h"
#include "mov/mov_info.h"
#include "mov/mov_meta.h"
#include "mov/mov_reader.h"

#include <string>

namespace {

// Four characters, high byte first, with non-printable bytes shown as '?': 0x61626364 gives
// "abcd", and 0 gives "0".
std::string fourcc_text(uint32_t v) {
    if (v == 0) return "0";
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(v >> shift);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::shared_ptr<MOVInfo> open_info(const std::string& path) {
    std::shared_ptr<MOVInfo> info = create_mov_info(path.c_str(), nullptr);
    // A null info is returned with the message already printed, so callers just return 1.
    if (!info) std::fprintf(stderr, "cannot open %s as a QuickTime file with video\n", path.c_str());
    return info;
}

// Each record's present flag is always printed, and its fields follow only when it is present, so
// absent records still show as 0.
void print_meta(const orvex_mov_meta& m) {
    std::printf("[meta]\nfree=%lld\n", static_cast<long long>(m.free));
    std::printf("nclc=%u\n", m.nclc.present);
    if (m.nclc.present)
        std::printf("nclc.primaries=%u\nnclc.transfer=%u\nnclc.matrix=%u\n", m.nclc.primaries, m.nclc.transfer,
                    m.nclc.matrix);
    std::printf("fiel=%u\n", m.fiel.present);
    if (m.fiel.present) std::printf("fiel.count=%u\nfiel.detail=%u\n", m.fiel.count, m.fiel.detail);
    std::printf("clap=%u\n", m.clap.present);
    if (m.clap.present)
        std::printf("clap.width=%d/%d\nclap.height=%d/%d\nclap.hoffset=%d/%d\nclap.voffset=%d/%d\n", m.clap.width_num,
                    m.clap.width_den, m.clap.height_num, m.clap.height_den, m.clap.hoffset_num, m.clap.hoffset_den,
                    m.clap.voffset_num, m.clap.voffset_den);
    std::printf("gama=%u\n", m.gama.present);
    if (m.gama.present) std::printf("gama.gamma=%u\n", m.gama.gamma);
    std::printf("pasp=%u\n", m.pasp.present);
    if (m.pasp.present) std::printf("pasp.h_spacing=%u\npasp.v_spacing=%u\n", m.pasp.h_spacing, m.pasp.v_spacing);
    std::printf("clli=%u\n", m.clli.present);
    if (m.clli.present)
        std::printf("clli.max_content=%u\nclli.max_frame_average=%u\n", m.clli.max_content, m.clli.max_frame_average);
    std::printf("mdcv=%u\n", m.mdcv.present);
    if (m.mdcv.present) {
        // Six primaries values, then two white-point values.
        const uint16_t* p = m.mdcv.primaries;
        std::printf("mdcv.primaries=%u,%u,%u,%u,%u,%u\nmdcv.white_point=%u,%u\nmdcv.max_luminance=%u\n"
                    "mdcv.min_luminance=%u\n",
                    p[0], p[1], p[2], p[3], p[4], p[5], m.mdcv.white_point[0], m.mdcv.white_point[1],
                    m.mdcv.max_luminance, m.mdcv.min_luminance);
    }
    std::printf("adhr=%u\n", m.adhr.present);
    if (m.adhr.present)
        std::printf("adhr.values=%d,%d,%d,%d,%d,%d,%d\n", m.adhr.profile, m.adhr.subsampling, m.adhr.bit_depth,
                    m.adhr.color_format, m.adhr.color_volume, m.adhr.alpha, m.adhr.premultiplied_alpha);
    std::printf("aclr=%u\n", m.aclr.present);
    if (m.aclr.present) std::printf("aclr.value=%u\n", m.aclr.value);
    std::printf("aprg=%u\n", m.aprg.present);
    if (m.aprg.present) std::printf("aprg.value=%u\n", m.aprg.value);
}

int info(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe info FILE\n");
        return 2;
    }
    // MXF files are handled by the MXF probe, with the same arguments.
    if (file_type(args[0].c_str()) == orvex_container_mxf) return probe_mxf_info(args);
    std::shared_ptr<MOVInfo> media = open_info(args[0]);
    if (!media) return 1;
    std::printf("tracks=%u\n", media->tracks());
    for (unsigned i = 0; i < media->tracks(); ++i) {
        orvex_track_info t;
        media->track_info(i, &t);
        std::printf("[track %u]\n", i);
        if (t.kind == orvex_track_video) {
            // t.info is cast according to t.kind; unrecognised kinds print only kind=other.
            auto* v = static_cast<orvex_video_info*>(t.info);
            std::printf("kind=video\nwidth=%u\nheight=%u\nframes=%u\nfps=%u/%u\nfield_order=%d\ncodec=%u\nfourcc=%s\n"
                        "chroma_format=%u\nbit_depth=%u\nmatrix=%u\nprores_info=%d\n",
                        v->width, v->height, v->frame_count, v->fps_num, v->fps_den, v->field_layout, v->codec,
                        fourcc_text(v->fourcc).c_str(), v->chroma_format, v->bit_depth, v->color_matrix,
                        t.prores ? 1 : 0);
        } else if (t.kind == orvex_track_audio) {
            auto* a = static_cast<orvex_audio_info*>(t.info);
            std::printf("kind=audio\nrate=%u/%u\nbig_endian=%u\nfourcc=%s\nchannels=%u\nbits=%u\n", a->rate_num,
                        a->rate_den, a->big_endian, fourcc_text(a->fourcc).c_str(), a->channels, a->bits);
        } else if (t.kind == orvex_track_timecode) {
            auto* c = static_cast<orvex_timecode_info*>(t.info);
            std::printf("kind=timecode\nstart=%llu\ntimebase=%u\ntimescale=%u\nframe_duration=%u\ndrop=%u\n",
                        static_cast<unsigned long long>(c->start_frame), c->timebase, c->timescale, c->frame_duration,
                        c->drop);
            // Reel language and name are printed only when the language is not 0xFFFF.
            if (c->reel_language != 0xFFFF) std::printf("reel_language=%u\nreel_name=%s\n", c->reel_language, c->reel_name);
        } else {
            std::printf("kind=other\n");
        }
    }
    // meta is value-initialised, so every present flag starts at 0 before get_property fills the
    // record.
    orvex_mov_meta meta{};
    orvex_property p{orvex_prop_mov_meta, &meta};
    media->get_property(&p);
    print_meta(meta);
    return 0;
}

int frames(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe frames FILE\n");
        return 2;
    }
    // MXF files are handled by the MXF frame probe.
    if (file_type(args[0].c_str()) == orvex_container_mxf) return probe_mxf_frames(args);
    std::shared_ptr<MOVInfo> media = open_info(args[0]);
    if (!media) return 1;
    MOVReader* model = media->file_model();
    uint64_t video = ~0ull;
    // The loop does not stop at the first match, so the last video track found is the one listed.
    for (uint64_t t = 0; t < model->tracks_count(); ++t)
        if (model->get_track_type(t) == mov_track_video) video = t;
    // One line per sample: frame number, byte offset and size.
    for (uint64_t f = 0; f < model->samples_count(video); ++f)
        std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(f),
                    static_cast<unsigned long long>(model->sample_offset(video, f, 1)),
                    static_cast<unsigned long long>(model->sample_size(video, f)));
    return 0;
}

ProbeCommand reg_info("info", "FILE  (track records and the image-metadata record, key=value)", info);
ProbeCommand reg_frames("frames", "FILE  (frame index of the video track: frame offset size)", frames);

}  // namespace
