/*
 * Checks and applies a metadata patch to a QuickTime file. The path overload validates the values,
 * takes the write lock, recovers any journal, opens the file and calls the info overload. That
 * overload checks the container kind, write access and truncation, then opens a write scope. It
 * removes unwanted atoms first, sums the room the additions need and makes room once. It then sets
 * the colour, gamma and field atoms and the timecode track and reel, and has the metadata editor
 * rewrite every timecode sample. Last, one save and the scope's commit make the whole change.
 */
#include "pipeline/mov_meta_plan.h"

#include "mov/mov_meta.h"
#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"
#include "runtime/end_filter.h"
#include "runtime/file_transaction.h"
#include "runtime/media_tracks.h"
#include "runtime/thread_pool.h"
#include "runtime/timecode.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Every refusal has a non-empty message, so ok() is false. Its code is -1 unless the caller
// overrides it.
MovMetaResult refuse(std::string message, std::string cause = {}) {
    MovMetaResult r;
    r.code = -1;
    r.message = std::move(message);
    r.cause = std::move(cause);
    return r;
}

// Example: invalid("order", "a number from 0 to 4 is expected") gives the message Invalid value
// for "order": a number from 0 to 4 is expected.
MovMetaResult invalid(const char* key, const std::string& expected) {
    return refuse(std::string("Invalid value for \"") + key + "\": " + expected);
}

// One addition the job will make, in the order the sections run.
struct Need {
    // Bytes this addition takes in front of the media data.
    int64_t room;
    const char* message;
};

// The core's code is both returned and left in *rc, so result_cause can name the code of the
// command that failed.
int command(orvex_media_info* info, uint32_t id, void* value, int* rc) {
    orvex_property p{id, value};
    *rc = info->set_property(&p);
    return *rc;
}

// The metadata editor reports only its end; the patch waits for it.
class CompletionSink final : public EndFilter {
public:
    const char* name() override { return "Meta patch completion"; }
    int process(std::shared_ptr<orvex_sample>) override { return 0; }
    // Any end, successful or not, wakes wait(); the sample path ignores every sample.
    int flush(int) override {
        event_.set();
        return 0;
    }
    void wait() { event_.wait(0xFFFFFFFFu, 0); }

private:
    Event event_{0};
};

// What the file holds before the patch.
struct FileState {
    uint32_t fps_num = 0;
    uint32_t fps_den = 1;
    bool has_tc_track = false;
    orvex_timecode_info tc;
};

// With no timecode track, tc stays zeroed with reel_language 0xFFFF, the value the patch treats as
// no reel. A copied record gets a terminator forced on its reel name, and its drop flag is cleared
// unless its timebase is 30 or 60.
void read_tracks(orvex_media_info* info, FileState* s) {
    std::memset(&s->tc, 0, sizeof s->tc);
    s->tc.reel_language = 0xFFFF;
    const VideoTrack video = find_video_track(info);
    if (video.video) {
        s->fps_num = video.video->fps_num;
        s->fps_den = video.video->fps_den;
    }
    const MediaTrack timecode = find_track(info, orvex_track_timecode);
    if (timecode.record.info) {
        std::memcpy(&s->tc, timecode.record.info, sizeof s->tc);
        s->tc.reel_name[sizeof s->tc.reel_name - 1] = 0;
        s->has_tc_track = true;
        if (s->tc.timebase != 30 && s->tc.timebase != 60) s->tc.drop = 0;
    }
}

}  // namespace

uint32_t gamma_to_fixed(double gamma) {
    float g = float(gamma);
    // Single precision rounds the top of the range up to 32768, which
    // would wrap to a negative gamma: the largest value stands for it.
    if (gamma < 32768.0 && g >= 32768.0f) return 0x7FFFFFFFu;
    int32_t whole = int32_t(std::floor(g));
    int32_t fraction = int32_t((g - float(whole)) * 65536.0f);
    return uint32_t(whole << 16) + uint32_t(fraction);
}

// The smallest positive 16.16 value, up to the largest below the sign bit.
bool gamma_in_range(double gamma) { return gamma >= 1.0 / 65536.0 && gamma <= 32768.0 - 1.0 / 65536.0; }

MovMetaRoom mov_meta_room(uint32_t add_command) {
    switch (add_command) {
    case orvex_mov_add_colr: return {18, "Not Enough space to add NCLC atom"};
    case orvex_mov_add_fiel: return {10, "Not Enough space to add FIEL atom"};
    case orvex_mov_add_clap: return {40, "Not Enough space to add CLAP atom"};
    case orvex_mov_add_gama: return {12, "Not Enough space to add GAMA atom"};
    case orvex_mov_add_pasp: return {16, "Not Enough space to add PASP atom"};
    case orvex_mov_add_clli: return {12, "Not Enough space to add CLLI atom"};
    case orvex_mov_add_mdcv: return {32, "Not Enough space to add MDCV atom"};
    case orvex_mov_add_adhr: return {32, "Not Enough space to add ADHR atom"};
    case orvex_mov_add_aclr: return {24, "Not Enough space to add ACLR atom"};
    case orvex_mov_add_aprg: return {24, "Not Enough space to add APRG atom"};
    case orvex_mov_add_reel: return {15, "Not Enough space to add REEL"};
    case orvex_mov_add_timecode_track: return {orvex_mov_timecode_track_size, "Not Enough space to add Timecode track"};
    default: return {0, nullptr};
    }
}

// Example: free 10 and need 18 do not fit. When headers may move and free is under 1 MiB, the
// movie atom is moved and meta->free is read again. If 18 still exceeds it, the short message is
// the refusal.
MovMetaResult make_mov_room(const std::string& path, orvex_media_info* info, orvex_mov_meta* meta, int64_t need,
                            const char* short_message, bool headers_to_the_end) {
    // A negative counter never counts as fitting: need 18 with free 20 returns at once, and free
    // -1 goes on.
    if (meta->free >= 0 && need <= meta->free) return {};
    const char* refusal = short_message ? short_message : "Failed to save video file: no room in front of the media data";
    if (!headers_to_the_end || meta->free >= 0x100000) return refuse(refusal);
    int rc = 0;
    if (command(info, orvex_mov_move_moov, meta, &rc) != 0) return refuse("Failed to save video file", result_cause(path, rc));
    if (meta->free < 0 || need > meta->free) return refuse(refusal);
    return {};
}

// A ceiling division: 25/1 gives 25, and 24000/1001 gives 24999/1001, which is 24.
uint32_t timecode_base(uint32_t fps_num, uint32_t fps_den) {
    if (fps_den == 0) return 0;
    return uint32_t((int32_t(fps_num) + int32_t(fps_den) - 1) / int32_t(fps_den));
}

// The -1 "not given" values pass these checks untouched.
MovMetaResult check_mov_meta_values(const MovMetaRequest& request) {
    const auto& nclc = request.nclc;
    if (nclc.given) {
        // The colour atom holds 16-bit codes: a larger number would be cut
        // to another code without a word.
        for (auto kv : {std::make_pair("primaries", nclc.primaries), std::make_pair("transfer", nclc.transfer),
                        std::make_pair("matrix", nclc.matrix)})
            if (kv.second > 65535) return invalid(kv.first, "a number from 0 to 65535 is expected");
    }
    if (request.gama.given && request.gama.has_value) {
        // Stored as 16.16, which readers take as signed: from 32768 on the
        // file would say a negative gamma (65535.99 read back as -0.008).
        if (!gamma_in_range(request.gama.value)) return invalid("gamma", kGammaExpected);
    }
    if (request.fiel.given && request.fiel.order > 4)
        return invalid("order", "a number from 0 to 4 is expected");
    const auto& timecode = request.timecode;
    if (timecode.given && timecode.reel.given && timecode.reel.has_name && timecode.reel.name.size() > 255)
        return invalid("reel", "at most 255 bytes are expected");
    std::string reason;
    // Only the form of the string is checked here; the rate-dependent check needs the file and
    // comes in the patch.
    if (timecode.given && timecode.has_start && !tc_syntax_ok(timecode.start, &reason)) return invalid("tc", reason);
    return {};
}

MovMetaResult patch_mov_meta(const std::string& path, const MovMetaRequest& request) {
    MovMetaResult checked = check_mov_meta_values(request);
    if (!checked.ok()) return checked;
    // Held from before the file is read until its journal is gone.
    orvex_io::WriteLock lock(path);
    if (lock.status() == orvex_error_code::in_use)
        return refuse("Failed to open video file", result_cause(path, orvex_error_code::in_use));
    // A journal that cannot be recovered refuses the job. The cause is the last recovery note, or
    // the journal_kept cause when there is none.
    if (orvex_io::recover(path) < 0) {
        // Said here, once, instead of after the job.
        const std::vector<std::string> said = orvex_io::take_recovery_notes();
        return refuse("Failed to open video file",
                      said.empty() ? result_cause(path, orvex_error_code::journal_kept) : said.back());
    }
    auto info = CoreFacade::instance().get_info(path.c_str());
    if (!info) return refuse("Failed to open video file", open_failure_cause(path));
    return patch_mov_meta(path, info.get(), request);
}

// The checks run again because this overload is also called directly with an already open info.
MovMetaResult patch_mov_meta(const std::string& path, orvex_media_info* info, const MovMetaRequest& request) {
    MovMetaResult checked = check_mov_meta_values(request);
    if (!checked.ok()) return checked;
    if (!info) return refuse("Failed to open video file", open_failure_cause(path));
    orvex_property kind{orvex_prop_container_kind, nullptr};
    info->get_property(&kind);
    // Only a container kind of 1 is accepted; no answer refuses too.
    if (!kind.value || *static_cast<const unsigned int*>(kind.value) != 1)
        return refuse("Loaded file is not mov or mp4");
    if (::access(path.c_str(), W_OK) != 0) return refuse("Video file is read-only", write_failure_cause(path));
    orvex_io::WriteLock lock(path);
    if (lock.status() == orvex_error_code::in_use) {
        MovMetaResult r = refuse("Failed to save video file", result_cause(path, orvex_error_code::in_use));
        // The code is set to in_use so a caller can tell this refusal from the -1 of the others. A
        // truncated file gets file_truncated the same way.
        r.code = orvex_error_code::in_use;
        return r;
    }
    orvex_file_state written;
    orvex_property file_state{orvex_prop_file_state, &written};
    if (info->get_property(&file_state) == 0 && written.truncated) {
        MovMetaResult r = refuse(written.reason);
        r.code = orvex_error_code::file_truncated;
        return r;
    }
    // Every save and sample write of the job is one change of the file: a
    // kill or a failure at any point leaves it as it was or as finished.
    orvex_io::WriteScope scope(path);

    const auto& nclc = request.nclc;
    const auto& gama = request.gama;
    const auto& fiel = request.fiel;
    const auto& timecode = request.timecode;
    const auto& reel = timecode.reel;

    auto state = std::make_unique<FileState>();
    read_tracks(info, state.get());
    orvex_timecode_info* tc = &state->tc;

    // The start timecode is checked against the rate it will count in
    // before anything changes.
    if (timecode.given && timecode.in_file && timecode.has_start) {
        // The rate comes from the existing track's timebase, else the frame rate rounded up. Drop
        // frame applies only at 30 or 60, and is taken from the request when given, else from the
        // file. Example: no track at 30000/1001 gives base 30, drop 0 unless the request asks for
        // it.
        uint32_t base = state->has_tc_track ? tc->timebase : timecode_base(state->fps_num, state->fps_den);
        int drop = 0;
        if (base == 30 || base == 60) drop = timecode.has_drop ? int(timecode.drop) : int(tc->drop != 0);
        uint32_t frame = 0;
        std::string reason;
        if (!tc_parse_strict(timecode.start, base, drop, &frame, &reason)) return invalid("tc", reason);
    }

    orvex_mov_meta meta;
    std::memset(&meta, 0, sizeof meta);
    orvex_property read{orvex_prop_mov_meta, &meta};
    info->get_property(&read);
    int rc = 0;

    // Removals change only the tree in memory, so they come first: the room
    // they give back counts for the additions, and a job that still cannot
    // fit has saved nothing.
    auto remove_first = [&](const MovMetaRequest::Section& s, uint32_t present, uint32_t id,
                            const std::function<void()>& removed) {
        // Acts only for a section that is given, marked not in the file and present in the record.
        // The record is cleared before the command so it matches the tree.
        if (!s.given || s.in_file || !present) return true;
        removed();
        return command(info, id, &meta, &rc) == 0;
    };
    // The chain stops at the first failure, so rc holds that command's code.
    if (!remove_first(nclc, meta.nclc.present, orvex_mov_remove_colr, [&] { meta.nclc = {0, 2, 2, 2}; }) ||
        !remove_first(gama, meta.gama.present, orvex_mov_remove_gama, [&] { meta.gama = {0, 0x26666}; }) ||
        !remove_first(fiel, meta.fiel.present, orvex_mov_remove_fiel, [&] { meta.fiel = {0, 0, 0}; }))
        return refuse("Failed to change the metadata atoms", result_cause(path, rc));

    // Room for every addition is found before the first change, so a job
    // that cannot fit changes nothing.
    std::vector<Need> needs;
    auto need = [](uint32_t add_command) {
        const MovMetaRoom r = mov_meta_room(add_command);
        return Need{r.room, r.message};
    };
    // Only an atom that is absent needs room; a present one just gets new values.
    if (nclc.given && nclc.in_file && !meta.nclc.present) needs.push_back(need(orvex_mov_add_colr));
    if (gama.given && gama.in_file && !meta.gama.present) needs.push_back(need(orvex_mov_add_gama));
    if (fiel.given && fiel.in_file && !meta.fiel.present) needs.push_back(need(orvex_mov_add_fiel));
    bool has_reel = tc->reel_language != 0xFFFF;
    if (timecode.given && timecode.in_file) {
        if (!state->has_tc_track) {
            if (state->fps_den == 0 || state->fps_num == 0)
                return refuse("Failed to add Timecode track: the video has no frame rate");
            needs.push_back(need(orvex_mov_add_timecode_track));
            // A new track has no reel, so a wanted reel counts as a full addition.
            has_reel = false;
        }
        if (reel.given && reel.in_file) {
            // Example: replacing reel A01 (3 bytes) by CAM_A (5) needs 2 more bytes. A new CAM_A
            // needs 5 + 15 = 20. A shorter or dropped name needs nothing.
            int64_t grow = int64_t(reel.has_name ? reel.name.size() : 0);
            if (!has_reel) grow += mov_meta_room(orvex_mov_add_reel).room;
            else grow -= int64_t(std::strlen(tc->reel_name));
            if (grow > 0) needs.push_back({grow, mov_meta_room(orvex_mov_add_reel).message});
        }
    }
    int64_t total = 0;
    const char* short_of = nullptr;
    // Names the first addition whose running total passes free. Example: free 20 with colr 18 then
    // gama 12 gives a total of 18, which fits, then 30, which does not, so the GAMA line is used.
    for (const Need& n : needs) {
        total += n.room;
        if (total > meta.free && !short_of) short_of = n.message;
    }
    MovMetaResult room = make_mov_room(path, info, &meta, total, short_of, request.headers_to_the_end);
    if (!room.ok()) return room;

    // A section not in the file was already removed and marked absent by remove_first, so that
    // branch finds present 0 and does nothing. An absent section wanted in the file gets its
    // defaults with the flag set and is then added.
    auto section = [&](const MovMetaRequest::Section& s, uint32_t& present, uint32_t remove_id, uint32_t add_id,
                       const std::function<void(uint32_t)>& defaults) -> bool {
        if (!s.in_file) {
            if (present) {
                defaults(0);
                if (command(info, remove_id, &meta, &rc) != 0) return false;
            }
            return true;
        }
        if (!present) {
            defaults(1);
            if (command(info, add_id, &meta, &rc) != 0) return false;
        }
        return true;
    };
    bool ok = true;
    if (nclc.given) {
        ok = section(nclc, meta.nclc.present, orvex_mov_remove_colr, orvex_mov_add_colr,
                     [&](uint32_t flag) { meta.nclc = {flag, 2, 2, 2}; });
        if (ok && nclc.in_file) {
            // A code of -1 keeps what the record holds.
            if (nclc.primaries >= 0) meta.nclc.primaries = uint32_t(nclc.primaries);
            if (nclc.transfer >= 0) meta.nclc.transfer = uint32_t(nclc.transfer);
            if (nclc.matrix >= 0) meta.nclc.matrix = uint32_t(nclc.matrix);
        }
    }
    if (ok && gama.given) {
        ok = section(gama, meta.gama.present, orvex_mov_remove_gama, orvex_mov_add_gama,
                     [&](uint32_t flag) { meta.gama = {flag, 0x26666}; });
        // Without a value, a newly added atom keeps 0x26666, the value gamma_to_fixed gives for
        // 2.4.
        if (ok && gama.in_file && gama.has_value) meta.gama.gamma = gamma_to_fixed(gama.value);
    }
    if (ok && fiel.given) {
        ok = section(fiel, meta.fiel.present, orvex_mov_remove_fiel, orvex_mov_add_fiel,
                     [&](uint32_t flag) { meta.fiel = {flag, flag, 0}; });
        if (ok && fiel.in_file && fiel.order >= 0) {
            // Order 0 gives one field with detail 0; orders 1 to 4 give two fields with details 1,
            // 6, 9 or 14.
            static const uint32_t details[5] = {0, 1, 6, 9, 14};
            meta.fiel.count = 2;
            if (fiel.order <= 4) meta.fiel.detail = details[fiel.order];
            if (fiel.order == 0) meta.fiel.count = 1;
        }
    }
    // A failed section skips the later ones, and rc still holds the code of the command that
    // failed.
    if (!ok) return refuse("Failed to change the metadata atoms", result_cause(path, rc));

    if (timecode.given && timecode.in_file) {
        // A new track counts at the rounded-up rate, one sample per frame. Example: 30000/1001
        // gives timebase 30 and frame_duration 1001.
        if (!state->has_tc_track) {
            tc->reel_name[0] = 0;
            tc->timebase = timecode_base(state->fps_num, state->fps_den);
            tc->start_frame = 0;
            tc->drop = 0;
            tc->reel_language = 0xFFFF;
            tc->frame_duration = state->fps_den;
            if (command(info, orvex_mov_add_timecode_track, &meta, &rc) != 0) return refuse("Failed to add Timecode track", result_cause(path, rc));
        }
        if (reel.given) {
            if (!reel.in_file) {
                // A reel is removed only when one exists; not wanting one when there is none
                // changes nothing.
                if (tc->reel_language != 0xFFFF) {
                    tc->reel_language = 0xFFFF;
                    tc->reel_name[0] = 0;
                    if (command(info, orvex_mov_remove_reel, &meta, &rc) != 0) return refuse("Failed to remove REEL", result_cause(path, rc));
                }
            } else {
                if (tc->reel_language == 0xFFFF) {
                    if (command(info, orvex_mov_add_reel, &meta, &rc) != 0) return refuse("Failed to add REEL", result_cause(path, rc));
                    tc->reel_language = 0;
                    tc->reel_name[0] = 0;
                }
                // Copies the name with its terminator; its length of at most 255 bytes was checked
                // before any change.
                if (reel.has_name) std::memcpy(tc->reel_name, reel.name.c_str(), reel.name.size() + 1);
            }
        }
        if (tc->timebase == 30 || tc->timebase == 60) {
            if (timecode.has_drop) tc->drop = timecode.drop ? 1 : 0;
        } else {
            tc->drop = 0;
        }
        // The start is converted with the timebase and drop flag the track now holds, the same
        // base and drop the strict parse used.
        if (timecode.has_start) tc->start_frame = tc_from_str(timecode.start, tc->timebase, int(tc->drop));
        // The drop flag and the reel name reach the timecode track's entry.
        if (command(info, orvex_mov_set_timecode, tc, &rc) != 0) return refuse("Failed to save video file", result_cause(path, rc));

        // The sink outlives the block, so the editor's destructor stops and joins its job before
        // the sink goes away.
        CompletionSink sink;
        int result = 0;
        {
            auto editor = CoreFacade::instance().get_meta_editor(path.c_str(), info, &sink);
            if (!editor) return refuse("Failed to create Processor");
            // The editor copies the start frame during this call, so tc may change later.
            orvex_property p{orvex_prop_timecode_values, tc};
            editor->set_property(&p);
            editor->start();
            sink.wait();
            result = get_job_result(editor.get(), 0);
        }
        if (result != 0) return refuse("Failed to write the timecode samples", result_cause(path, result));
    }

    // The atoms are applied after the timecode samples, so one save and one scope commit cover the
    // whole job. A failed commit is reported as write_failed.
    orvex_property apply{orvex_prop_mov_meta, &meta};
    rc = info->set_property(&apply);
    if (rc != 0) return refuse("Failed to apply metadata", result_cause(path, rc));
    if (command(info, orvex_mov_save, nullptr, &rc) != 0) return refuse("Failed to save video file", result_cause(path, rc));
    if (scope.commit() != 0) return refuse("Failed to save video file", result_cause(path, orvex_error_code::write_failed));
    return {};
}
