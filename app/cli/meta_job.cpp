// "mov_meta": patch the colour, gamma, field and timecode metadata of a
// QuickTime file in place.
#include "batch.h"
#include "mov/mov_meta.h"
#include "pipeline/core_facade.h"
#include "ui/labels.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Section {
    bool given = false;
    bool in_file = true;
    const picojson::value* value = nullptr;
};

bool read_section(const picojson::value& params, const char* key, Section* s) {
    if (!job::has(params, key)) return true;
    if (!job::object(params, key, &s->value)) return false;
    s->given = true;
    if (job::has(*s->value, "in_file") && !job::boolean(*s->value, "in_file", &s->in_file)) return false;
    return true;
}

// One addition the job will make, in the order the sections run.
struct Need {
    int64_t room;
    const char* message;
};

int command(orvex_media_info* info, uint32_t id, void* value) {
    orvex_property p{id, value};
    return info->set_property(&p);
}

}  // namespace

int run_mov_meta(const picojson::value& params) {
    if (!job::has(params, "video_file")) return job::fail("Video file path was not set");
    std::string path = job::text(params, "video_file");

    // Every value is checked before anything is opened or changed.
    bool headers_to_the_end = true;
    if (job::has(params, "headers_to_the_end") && !job::boolean(params, "headers_to_the_end", &headers_to_the_end))
        return -1;
    Section nclc, gama, fiel, timecode;
    if (!read_section(params, "nclc", &nclc) || !read_section(params, "gama", &gama) ||
        !read_section(params, "fiel", &fiel) || !read_section(params, "timecode", &timecode))
        return -1;
    int32_t primaries = -1, transfer = -1, matrix = -1, order = -1;
    if (nclc.given) {
        if (job::has(*nclc.value, "primaries") && !job::number(*nclc.value, "primaries", &primaries)) return -1;
        if (job::has(*nclc.value, "transfer") && !job::number(*nclc.value, "transfer", &transfer)) return -1;
        if (job::has(*nclc.value, "matrix") && !job::number(*nclc.value, "matrix", &matrix)) return -1;
        // The colour atom holds 16-bit codes: a larger number would be cut to
        // another code without a word.
        for (auto kv : {std::make_pair("primaries", primaries), std::make_pair("transfer", transfer),
                        std::make_pair("matrix", matrix)})
            if (kv.second > 65535)
                return job::fail(std::string("Invalid value for \"") + kv.first + "\": a number from 0 to 65535 is expected");
    }
    bool has_gamma = false;
    double gamma = 0;
    if (gama.given && job::has(*gama.value, "gamma")) {
        const picojson::value& g = gama.value->get("gamma");
        if (!g.is<double>() || !(g.get<double>() >= 0.0) || g.get<double>() >= 65536.0)
            return job::fail("Invalid value for \"gamma\": a number from 0 to 65535 is expected");
        has_gamma = true;
        gamma = g.get<double>();
    }
    if (fiel.given && job::has(*fiel.value, "order") && !job::number(*fiel.value, "order", &order)) return -1;
    Section reel;
    bool drop_given = false, drop_value = false;
    bool has_reel_text = false, has_tc = false;
    std::string reel_text, tc_text;
    if (timecode.given) {
        if (!read_section(*timecode.value, "reel", &reel)) return -1;
        if (reel.given && job::has(*reel.value, "reel")) {
            has_reel_text = true;
            reel_text = job::text(*reel.value, "reel");
            if (reel_text.size() > 255) return job::fail("Invalid value for \"reel\": at most 255 bytes are expected");
        }
        if (job::has(*timecode.value, "drop_flag")) {
            if (!job::boolean(*timecode.value, "drop_flag", &drop_value)) return -1;
            drop_given = true;
        }
        if (job::has(*timecode.value, "tc")) {
            has_tc = true;
            tc_text = job::text(*timecode.value, "tc");
        }
    }

    CoreFacade& core = CoreFacade::instance();
    auto info = core.get_info(path.c_str());
    if (!info) return job::fail("Failed to open video file");
    orvex_property kind{orvex_prop_container_kind, nullptr};
    info->get_property(&kind);
    if (!kind.value || *static_cast<const unsigned int*>(kind.value) != 1)
        return job::fail("Loaded file is not mov or mp4");
    if (::access(path.c_str(), W_OK) != 0) return job::fail("Video file is read-only");

    uint32_t fps_num = 0, fps_den = 1;
    bool has_tc_track = false;
    auto tc = std::make_unique<orvex_timecode_info>();
    std::memset(tc.get(), 0, sizeof *tc);
    tc->reel_language = 0xFFFF;
    for (unsigned int i = 0; i < info->tracks(); ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) != 0) continue;
        if ((t.kind & 0x80) && t.info) {
            fps_num = static_cast<orvex_video_info*>(t.info)->fps_num;
            fps_den = static_cast<orvex_video_info*>(t.info)->fps_den;
        } else if ((t.kind & 0x400) && t.info) {
            std::memcpy(tc.get(), t.info, sizeof *tc);
            tc->reel_name[sizeof tc->reel_name - 1] = 0;
            has_tc_track = true;
            if (tc->timebase != 30 && tc->timebase != 60) tc->drop = 0;
        }
    }

    orvex_mov_meta meta;
    std::memset(&meta, 0, sizeof meta);
    orvex_property read{orvex_prop_mov_meta, &meta};
    info->get_property(&read);
    const bool may_move = meta.free < 0x100000 && headers_to_the_end;

    // Removals change only the tree in memory, so they come first: the room
    // they give back counts for the additions, and a job that still cannot
    // fit has saved nothing.
    auto remove_first = [&](const Section& s, uint32_t present, uint32_t id, const std::function<void()>& removed) {
        if (!s.given || s.in_file || !present) return true;
        removed();
        return command(info.get(), id, &meta) == 0;
    };
    if (!remove_first(nclc, meta.nclc.present, orvex_mov_remove_colr, [&] { meta.nclc = {0, 2, 2, 2}; }) ||
        !remove_first(gama, meta.gama.present, orvex_mov_remove_gama, [&] { meta.gama = {0, 0x26666}; }) ||
        !remove_first(fiel, meta.fiel.present, orvex_mov_remove_fiel, [&] { meta.fiel = {0, 0, 0}; }))
        return job::fail("Failed to change the metadata atoms");

    // Room for every addition is found before the first change, so a job
    // that cannot fit changes nothing.
    std::vector<Need> needs;
    if (nclc.given && nclc.in_file && !meta.nclc.present) needs.push_back({18, "Not Enough space to add NCLC atom"});
    if (gama.given && gama.in_file && !meta.gama.present) needs.push_back({12, "Not Enough space to add GAMA atom"});
    if (fiel.given && fiel.in_file && !meta.fiel.present) needs.push_back({10, "Not Enough space to add FIEL atom"});
    bool has_reel = tc->reel_language != 0xFFFF;
    if (timecode.given && timecode.in_file) {
        if (!has_tc_track) {
            if (fps_den == 0 || fps_num == 0)
                return job::fail("Failed to add Timecode track: the video has no frame rate");
            needs.push_back({orvex_mov_timecode_track_size, "Not Enough space to add Timecode track"});
            has_reel = false;
        }
        if (reel.given && reel.in_file) {
            int64_t grow = int64_t(has_reel_text ? reel_text.size() : 0);
            if (!has_reel) grow += 15;
            else grow -= int64_t(std::strlen(tc->reel_name));
            if (grow > 0) needs.push_back({grow, "Not Enough space to add REEL"});
        }
    }
    int64_t total = 0;
    const char* short_of = nullptr;
    for (const Need& n : needs) {
        total += n.room;
        if (total > meta.free && !short_of) short_of = n.message;
    }
    if (short_of || meta.free < 0) {
        if (!may_move)
            return job::fail(short_of ? short_of : "Failed to save video file: no room in front of the media data");
        if (command(info.get(), orvex_mov_move_moov, &meta) != 0) return job::fail("Failed to save video file");
    }

    auto section = [&](const Section& s, uint32_t& present, uint32_t remove_id, uint32_t add_id,
                       const std::function<void(uint32_t)>& defaults) -> bool {
        if (!s.in_file) {
            if (present) {
                defaults(0);
                if (command(info.get(), remove_id, &meta) != 0) return false;
            }
            return true;
        }
        if (!present) {
            defaults(1);
            if (command(info.get(), add_id, &meta) != 0) return false;
        }
        return true;
    };
    bool ok = true;
    if (nclc.given) {
        ok = section(nclc, meta.nclc.present, orvex_mov_remove_colr, orvex_mov_add_colr, [&](uint32_t flag) {
            meta.nclc = {flag, 2, 2, 2};
        });
        if (ok && nclc.in_file) {
            if (primaries >= 0) meta.nclc.primaries = uint32_t(primaries);
            if (transfer >= 0) meta.nclc.transfer = uint32_t(transfer);
            if (matrix >= 0) meta.nclc.matrix = uint32_t(matrix);
        }
    }
    if (ok && gama.given) {
        ok = section(gama, meta.gama.present, orvex_mov_remove_gama, orvex_mov_add_gama, [&](uint32_t flag) {
            meta.gama = {flag, 0x26666};
        });
        if (ok && gama.in_file && has_gamma) {
            float g = float(gamma);
            int32_t whole = int32_t(std::floor(g));
            int32_t fraction = int32_t((g - float(whole)) * 65536.0f);
            meta.gama.gamma = uint32_t(whole << 16) + uint32_t(fraction);
        }
    }
    if (ok && fiel.given) {
        ok = section(fiel, meta.fiel.present, orvex_mov_remove_fiel, orvex_mov_add_fiel, [&](uint32_t flag) {
            meta.fiel = {flag, flag, 0};
        });
        if (ok && fiel.in_file && order >= 0) {
            static const uint32_t details[5] = {0, 1, 6, 9, 14};
            meta.fiel.count = 2;
            if (order <= 4) meta.fiel.detail = details[order];
            if (order == 0) meta.fiel.count = 1;
        }
    }
    if (!ok) return job::fail("Failed to change the metadata atoms");

    if (timecode.given && timecode.in_file) {
        if (!has_tc_track) {
            tc->reel_name[0] = 0;
            tc->timebase = uint32_t((int32_t(fps_num) + int32_t(fps_den) - 1) / int32_t(fps_den));
            tc->start_frame = 0;
            tc->drop = 0;
            tc->reel_language = 0xFFFF;
            tc->frame_duration = fps_den;
            if (command(info.get(), orvex_mov_add_timecode_track, &meta) != 0)
                return job::fail("Failed to add Timecode track");
        }
        if (reel.given) {
            if (!reel.in_file) {
                if (tc->reel_language != 0xFFFF) {
                    tc->reel_language = 0xFFFF;
                    tc->reel_name[0] = 0;
                    if (command(info.get(), orvex_mov_remove_reel, &meta) != 0)
                        return job::fail("Failed to remove REEL");
                }
            } else {
                if (tc->reel_language == 0xFFFF) {
                    if (command(info.get(), orvex_mov_add_reel, &meta) != 0) return job::fail("Failed to add REEL");
                    tc->reel_language = 0;
                    tc->reel_name[0] = 0;
                }
                if (has_reel_text) std::memcpy(tc->reel_name, reel_text.c_str(), reel_text.size() + 1);
            }
        }
        if (tc->timebase == 30 || tc->timebase == 60) {
            if (drop_given) tc->drop = drop_value ? 1 : 0;
        } else {
            tc->drop = 0;
        }
        if (has_tc) tc->start_frame = tc_from_str(tc_text, tc->timebase, int(tc->drop));
        // The drop flag and the reel name reach the timecode track's entry.
        if (command(info.get(), orvex_mov_set_timecode, tc.get()) != 0) return job::fail("Failed to save video file");

        ProgressFilter sink(0, 100);
        int result = 0;
        {
            auto editor = core.get_meta_editor(path.c_str(), info.get(), &sink);
            if (!editor) return job::fail("Failed to create Processor");
            orvex_property p{orvex_prop_timecode_values, tc.get()};
            editor->set_property(&p);
            editor->start();
            sink.wait();
            orvex_job_result_value r{0};
            orvex_property q{orvex_prop_job_result, &r};
            editor->get_property(&q);
            result = r.result;
        }
        if (result != 0) return job::fail("Failed to write the timecode samples");
    }

    orvex_property apply{orvex_prop_mov_meta, &meta};
    if (info->set_property(&apply) != 0) return job::fail("Failed to apply metadata");
    if (command(info.get(), orvex_mov_save, nullptr) != 0) return job::fail("Failed to save video file");
    return 0;
}
