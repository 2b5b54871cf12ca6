/*
 * Wraps a MOVReader as the container's media-information object. open parses the file and fills
 * per-track tables of video, audio and timecode info keyed by track index, and track_info hands
 * out pointers into those tables. Metadata is read and written through the mov-meta property,
 * while commands in the mov command range change the in-memory atom tree and reach the file only
 * through save. create_mov_info is the entry point, since every query assumes open has succeeded.
 */
#include "mov/mov_info.h"

#include "mov/fourcc.h"
#include "mov/mov_factories.h"
#include "mov/mov_reader.h"
#include "runtime/file_transaction.h"
#include "runtime/media_id.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace mov::atom_id;

namespace {

// Maps the matrix coefficients from the ProRes frame header to the color_matrix value: 9 gives 2,
// 6 gives 0, and every other value gives 1.
uint32_t matrix_class(int matrix_coefficients) {
    if (matrix_coefficients == 9) return 2;
    if (matrix_coefficients == 6) return 0;
    return 1;
}

// The bare cause, returned as the file-state why; truncated_reason adds the path and the
// file-unchanged note for logs and the file-state reason.
std::string truncated_why(long long length) {
    return "the file is truncated (its atoms run past its end at " + std::to_string(length) + " bytes)";
}

std::string truncated_reason(const std::string& path, long long length) {
    return path + ": " + truncated_why(length) + "; file unchanged";
}

}  // namespace

// A failed nothrow allocation leaves reader_ null; open then returns false, so create_mov_info
// never hands out such an object.
MOVInfo::MOVInfo(orvex_logger* logger) : reader_(new (std::nothrow) MOVReader), logger_(logger) {}

MOVInfo::~MOVInfo() = default;

bool MOVInfo::open(const char* path) {
    is_prores_ = false;
    if (!reader_ || !path) return false;
    orvex_io::recover(path, logger_);
    // path_ is replaced only once the reader has opened the file, and save later writes back to
    // that path.
    if (!reader_->open(path)) return false;
    path_ = path;
    // Clearing the tables lets a second open start fresh instead of keeping the tracks of the
    // previous file.
    video_.clear();
    audio_.clear();
    timecode_.clear();
    // A separate handle reads raw sample bytes; when it cannot open, the ProRes header fields and
    // the timecode start frame stay at zero.
    FILE* file = std::fopen(path, "rb");
    const uint64_t count = reader_->tracks_count();
    // Track indices are stored as 32-bit keys, so the walk stops short of 0xFFFFFFFF tracks,
    // matching the clamp in tracks().
    for (uint64_t t = 0; t < count && t < 0xFFFFFFFFu; ++t) {
        const auto index = static_cast<uint32_t>(t);
        switch (reader_->get_track_type(t)) {
            case mov_track_timecode: record_timecode_track(index, file); break;
            case mov_track_sound: {
                mov_audio_track_info a = reader_->get_audio_info(t);
                orvex_audio_info info{};
                info.rate_num = a.sample_rate;
                info.rate_den = 1;
                info.reserved2 = 1;
                info.big_endian = a.endianness;
                info.is_float = a.is_float ? 1 : 0;
                info.is_unsigned = a.is_unsigned ? 1 : 0;
                info.fourcc = a.fourcc;
                info.channels = a.channels;
                info.bits = a.bits;
                audio_[index] = info;
                break;
            }
            case mov_track_video: {
                mov_video_track_info v = reader_->get_video_info(t);
                orvex_video_info info{};
                info.width = v.width;
                info.height = v.height;
                info.frame_count = v.frame_count;
                exact_fps_to_rational(v.rate_num, v.rate_den, info.fps_num, info.fps_den);
                unsigned pasp_v = 0, pasp_h = 0;
                // Pixel aspect is copied only when both spacings are nonzero; otherwise the fields
                // keep the zero from value-initialisation.
                if (reader_->get_track_pasp(t, &pasp_v, &pasp_h) && pasp_v > 0 && pasp_h > 0) {
                    info.pixel_aspect_h = pasp_h;
                    info.pixel_aspect_v = pasp_v;
                }
                if (is_mov_prores(static_cast<int>(v.fourcc))) {
                    is_prores_ = true;
                    info.codec = 1;
                    info.fourcc = v.fourcc;
                    info.bit_depth = 12;
                    info.field_layout = v.field_order;
                    // Only the first sample is read; a zero offset, a zero size or a failed seek
                    // skips the frame header parse entirely.
                    const uint64_t offset = reader_->sample_offset(t, 0, 1);
                    const uint64_t size = reader_->sample_size(t, 0);
                    unsigned char head[32] = {0};
                    if (file && offset && size && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
                        // At most 32 bytes are read, fewer for a smaller sample; got tells the
                        // parsers how many bytes are valid.
                        const size_t got = std::fread(head, 1, static_cast<size_t>(std::min<uint64_t>(size, 32)), file);
                        int chroma = 0, interlace = 0, matrix = 0;
                        // On a successful parse the frame header's interlace value replaces the
                        // field order taken from the track, and the chroma and matrix values are
                        // filled in.
                        if (read_frame_info(head, got, &chroma, &interlace, &matrix)) {
                            info.chroma_format = static_cast<uint32_t>(chroma);
                            info.field_layout = interlace;
                            info.color_matrix = matrix_class(matrix);
                        }
                        prores_stream_info stream{};
                        // prores_ is one member for the whole file, so with several ProRes tracks
                        // the last one whose header parses is the one reported.
                        if (read_pr_info(head, got, &stream)) prores_ = stream;
                    }
                } else if (is_mov_dnx(v.fourcc)) {
                    info.codec = 2;
                    info.fourcc = v.fourcc;
                    info.bit_depth = 10;
                    info.field_layout = v.field_order;
                    info.color_matrix = 1;
                }
                video_[index] = info;
                break;
            }
            default: break;
        }
    }
    if (file) std::fclose(file);
    // Success needs at least one video track; audio or timecode tracks alone make open return
    // false.
    return !video_.empty();
}

void MOVInfo::record_timecode_track(unsigned int index, FILE* file) {
    mov_timecode_track_info tc = reader_->get_timecode_info(index);
    std::unique_ptr<orvex_timecode_info> info(new (std::nothrow) orvex_timecode_info);
    if (!info) return;
    // Zeroing first leaves the byte after the copied reel name at zero, since the memcpy below
    // copies at most sizeof(reel_name) - 1 bytes; a 40-byte name into a 32-byte field would keep
    // 31.
    std::memset(info.get(), 0, sizeof(orvex_timecode_info));
    const uint64_t offset = reader_->sample_offset(index, 0, 1);
    unsigned char start[4] = {0, 0, 0, 0};
    // The start frame is the first sample's first four bytes, big-endian: bytes 00 01 51 80 give
    // 0x15180 = 86400. A null file, a zero offset or a short read leaves it at 0.
    if (file && offset && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
        std::fread(start, 1, 4, file) == 4)
        info->start_frame = (uint64_t(start[0]) << 24) | (uint64_t(start[1]) << 16) | (uint64_t(start[2]) << 8) | start[3];
    info->timebase = tc.frames;
    info->timescale = tc.timescale;
    info->frame_duration = tc.frame_duration;
    info->drop = tc.drop_frame;
    info->reel_language = tc.language;
    std::memcpy(info->reel_name, tc.name.data(), std::min<size_t>(tc.name.size(), sizeof(info->reel_name) - 1));
    timecode_[index] = std::move(info);
}

// Clamped so that a count above 32 bits cannot wrap the unsigned int result.
unsigned int MOVInfo::tracks() {
    return reader_ ? static_cast<unsigned int>(std::min<uint64_t>(reader_->tracks_count(), 0xFFFFFFFFu)) : 0;
}

int MOVInfo::track_info(unsigned int index, orvex_track_info* info) {
    if (!info) return orvex_error_code::bad_argument;
    // kind is reset first, so a track with no table entry (an unhandled type, or a timecode whose
    // info allocation failed) reports kind 0 while still returning ok.
    info->kind = 0;
    if (!reader_) return orvex_error_code::ok;
    switch (reader_->get_track_type(index)) {
        case mov_track_video: {
            auto it = video_.find(index);
            if (it == video_.end()) break;
            info->kind = orvex_track_video;
            info->track = index;
            // The pointer leads into a table owned by this object and stays valid until the next
            // open clears it.
            info->info = &it->second;
            // The ProRes stream info is attached to every video track once any video track in the
            // file was ProRes.
            info->prores = is_prores_ ? &prores_ : nullptr;
            break;
        }
        case mov_track_sound: {
            auto it = audio_.find(index);
            if (it == audio_.end()) break;
            info->kind = orvex_track_audio;
            info->track = index;
            info->info = &it->second;
            break;
        }
        case mov_track_timecode: {
            auto it = timecode_.find(index);
            if (it == timecode_.end()) break;
            info->kind = orvex_track_timecode;
            info->track = index;
            info->info = it->second.get();
            break;
        }
        default: break;
    }
    return orvex_error_code::ok;
}

int MOVInfo::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    switch (property->id) {
        case orvex_prop_offset_reader:
            store_frame_index(property, reader_.get());
            break;
        case orvex_prop_container_kind: {
            // A function-local static, so the pointer handed back outlives this call.
            static const unsigned int kind = orvex_container_mov;
            property->value = const_cast<unsigned int*>(&kind);
            break;
        }
        case orvex_prop_mov_meta:
            if (!property->value) return orvex_error_code::bad_argument;
            read_meta(static_cast<orvex_mov_meta*>(property->value));
            break;
        case orvex_prop_file_state: {
            if (!property->value) return orvex_error_code::bad_argument;
            auto* state = static_cast<orvex_file_state*>(property->value);
            // The reason includes the path and the file-unchanged note, why holds only the cause;
            // both are empty strings for a file that is not truncated.
            state->truncated = reader_->truncated();
            state->reason = state->truncated ? truncated_reason(path_, reader_->file_length()) : std::string();
            state->why = state->truncated ? truncated_why(reader_->file_length()) : std::string();
            break;
        }
        default: break;
    }
    return orvex_error_code::ok;
}

int MOVInfo::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_mov_meta) {
        if (!property->value) return orvex_error_code::bad_argument;
        set_meta(static_cast<const orvex_mov_meta*>(property->value));
        return orvex_error_code::ok;
    }
    // Every id inside the command range goes to run_command, including the save command, which
    // needs no value; other ids are ignored and report ok.
    if (property->id >= orvex_prop_mov_command_first && property->id <= orvex_prop_mov_command_last)
        return run_command(property->id, property->value);
    return orvex_error_code::ok;
}

// Each present flag comes from the matching reader getter; the grouped clap, mdcv and adhr fields
// are unpacked from their scratch arrays only when present, so otherwise they keep whatever the
// caller put there.
void MOVInfo::read_meta(orvex_mov_meta* meta) {
    if (!reader_) return;
    MOVReader& r = *reader_;
    meta->free = r.adjust_free_space();
    auto& n = meta->nclc;
    n.present = r.get_nclc(&n.primaries, &n.transfer, &n.matrix);
    auto& f = meta->fiel;
    f.present = r.get_fiel(&f.count, &f.detail);
    auto& c = meta->clap;
    int aperture[8];
    c.present = r.get_clap(aperture);
    if (c.present) {
        // The aperture array holds numerator and denominator pairs in the order width, height,
        // horizontal offset, vertical offset; set_meta packs it the same way.
        c.width_num = aperture[0], c.width_den = aperture[1], c.height_num = aperture[2], c.height_den = aperture[3];
        c.hoffset_num = aperture[4], c.hoffset_den = aperture[5], c.voffset_num = aperture[6], c.voffset_den = aperture[7];
    }
    meta->gama.present = r.get_gama(&meta->gama.gamma);
    meta->pasp.present = r.get_pasp(&meta->pasp.v_spacing, &meta->pasp.h_spacing);
    meta->clli.present = r.get_clli(&meta->clli.max_content, &meta->clli.max_frame_average);
    auto& m = meta->mdcv;
    uint32_t luminance[2];
    m.present = r.get_mdcv(m.primaries, m.white_point, luminance);
    // Index 0 is the maximum and index 1 the minimum luminance, the order MDCVAtom keeps.
    if (m.present) m.max_luminance = luminance[0], m.min_luminance = luminance[1];
    meta->aclr.present = r.get_aclr(&meta->aclr.value);
    meta->aprg.present = r.get_aprg(&meta->aprg.value);
    auto& a = meta->adhr;
    int three[3];
    short four[4];
    a.present = r.get_adhr(three, four);
    if (a.present) {
        // three holds profile, subsampling and bit depth; four holds colour format, colour volume,
        // alpha and premultiplied alpha, the same order set_meta builds.
        a.profile = three[0], a.subsampling = three[1], a.bit_depth = three[2];
        a.color_format = four[0], a.color_volume = four[1], a.alpha = four[2], a.premultiplied_alpha = four[3];
    }
}

// Only groups flagged present are written, so a caller can change one atom's values without
// resending the others; nothing reaches the file until save.
void MOVInfo::set_meta(const orvex_mov_meta* meta) {
    if (!reader_) return;
    MOVReader& r = *reader_;
    if (meta->nclc.present) r.set_nclc(meta->nclc.primaries, meta->nclc.transfer, meta->nclc.matrix);
    if (meta->fiel.present) r.set_fiel(meta->fiel.count, meta->fiel.detail);
    if (meta->clap.present) {
        const auto& c = meta->clap;
        const int aperture[8] = {c.width_num,   c.width_den,   c.height_num,  c.height_den,
                                 c.hoffset_num, c.hoffset_den, c.voffset_num, c.voffset_den};
        r.set_clap(aperture);
    }
    if (meta->gama.present) r.set_gama(meta->gama.gamma);
    if (meta->pasp.present) r.set_pasp(meta->pasp.v_spacing, meta->pasp.h_spacing);
    if (meta->clli.present) r.set_clli(meta->clli.max_content, meta->clli.max_frame_average);
    if (meta->mdcv.present) {
        const uint32_t luminance[2] = {meta->mdcv.max_luminance, meta->mdcv.min_luminance};
        r.set_mdcv(meta->mdcv.primaries, meta->mdcv.white_point, luminance);
    }
    if (meta->aclr.present) r.set_aclr(meta->aclr.value);
    if (meta->aprg.present) r.set_aprg(meta->aprg.value);
    if (meta->adhr.present) {
        const auto& a = meta->adhr;
        const int three[3] = {a.profile, a.subsampling, a.bit_depth};
        const short four[4] = {a.color_format, a.color_volume, a.alpha, a.premultiplied_alpha};
        r.set_adhr(three, four);
    }
}

int MOVInfo::save() {
    if (!reader_) return orvex_error_code::bad_argument;
    // A truncated file is refused before the reader writes anything, and the logged reason names
    // the path.
    if (reader_->truncated()) {
        if (logger_) logger_->write(truncated_reason(path_, reader_->file_length()).c_str(), orvex_log_error, 1);
        return orvex_error_code::file_truncated;
    }
    const int result = reader_->save(path_.c_str());
    // open_failed gets its own message and returns before the general failure message below.
    if (result == orvex_error_code::open_failed) {
        if (logger_) logger_->write("MOV save: cannot open the file for update", orvex_log_error, 1);
        return result;
    }
    // The refused code means the edited atoms no longer fit in front of the media data; a
    // truncation found during the save reuses the same reason text as above.
    if (result != orvex_error_code::ok && logger_) {
        logger_->write(result == orvex_mov_save_refused ? "MOV save refused: the atoms no longer fit in front of the media data"
                       : result == orvex_error_code::file_truncated
                           ? truncated_reason(path_, reader_->file_length()).c_str()
                           : "MOV save: writing the atoms failed",
                       orvex_log_error, 1);
    }
    return result;
}

int MOVInfo::run_command(uint32_t id, void* value) {
    if (!reader_) return orvex_error_code::bad_argument;
    // Save is the only command that takes no value; every other command needs one.
    if (id == orvex_mov_save) return save();
    if (!value) return orvex_error_code::bad_argument;
    MOVReader& r = *reader_;
    if (id == orvex_mov_set_timecode) {
        auto* tc = static_cast<const orvex_timecode_info*>(value);
        // The drop flag is always applied; the reel name only when reel_language is not 0xFFFF.
        r.update_drop_flag(tc->drop);
        if (tc->reel_language != 0xFFFF) {
            // strnlen stops at the array's size, so a name that fills reel_name without a
            // terminator still gets a bounded length.
            const size_t length = strnlen(tc->reel_name, sizeof(tc->reel_name));
            r.update_reel(tc->reel_name, length);
            // A name that could not be set (no room to give its bytes back)
            // is reported rather than saved silently without it.
            mov_timecode_track_info now{};
            // Only the first timecode track is read back to compare against the requested name.
            for (uint64_t t = 0; t < r.tracks_count(); ++t)
                if (r.get_track_type(t) == mov_track_timecode) {
                    now = r.get_timecode_info(t);
                    break;
                }
            // A differing name returns refused without saving, so the drop-flag change also stays
            // unsaved.
            if (now.language != 0xFFFF && now.name != std::string(tc->reel_name, length)) return orvex_mov_save_refused;
        }
        return save();
    }
    // The remaining commands take an orvex_mov_meta and store the reader's return value in its
    // free field; none of them save, so the change lives only in memory until orvex_mov_save.
    auto* meta = static_cast<orvex_mov_meta*>(value);
    switch (id) {
        case orvex_mov_remove_colr: meta->free = r.remove_atom(colr); break;
        case orvex_mov_add_colr: meta->free = r.add_nclc(); break;
        case orvex_mov_remove_fiel: meta->free = r.remove_atom(fiel); break;
        case orvex_mov_add_fiel: meta->free = r.add_fiel(); break;
        case orvex_mov_remove_clap: meta->free = r.remove_atom(clap); break;
        // Only the clap width and height numerators are passed to the reader for a new clap atom.
        case orvex_mov_add_clap: meta->free = r.add_clap(meta->clap.width_num, meta->clap.height_num); break;
        case orvex_mov_remove_reel: meta->free = r.remove_reel(); break;
        case orvex_mov_add_reel: meta->free = r.add_reel(); break;
        case orvex_mov_remove_gama: meta->free = r.remove_atom(gama); break;
        case orvex_mov_add_gama: meta->free = r.add_gamma(); break;
        case orvex_mov_remove_pasp: meta->free = r.remove_atom(pasp); break;
        case orvex_mov_add_pasp: meta->free = r.add_pasp(); break;
        case orvex_mov_remove_clli: meta->free = r.remove_atom(clli); break;
        case orvex_mov_add_clli: meta->free = r.add_clli(); break;
        case orvex_mov_remove_mdcv: meta->free = r.remove_atom(mdcv); break;
        case orvex_mov_add_mdcv: meta->free = r.add_mdcv(); break;
        case orvex_mov_add_adhr: meta->free = r.add_adhr(); break;
        case orvex_mov_remove_adhr: meta->free = r.remove_atom(ADHR); break;
        case orvex_mov_add_aclr: meta->free = r.add_aclr(); break;
        case orvex_mov_remove_aclr: meta->free = r.remove_atom(ACLR); break;
        case orvex_mov_add_aprg: meta->free = r.add_aprg(); break;
        case orvex_mov_remove_aprg: meta->free = r.remove_atom(APRG); break;
        case orvex_mov_add_timecode_track: {
            const uint64_t before = r.tracks_count();
            meta->free = r.add_timecode();
            // An unchanged count means the reader added no track. Otherwise the new track is
            // recorded under the old count as its index, with no file handle, so its start frame
            // stays 0.
            if (r.tracks_count() == before) return orvex_mov_no_room;
            record_timecode_track(static_cast<unsigned int>(before), nullptr);
            // The new sample goes to disk now: a start timecode written into
            // it afterwards must not be overwritten by a later save.
            return save();
        }
        case orvex_mov_move_moov:
            // The move's result goes into free, and the new layout is written at once.
            meta->free = r.move_moov_to_the_end();
            return save();
        default: break;
    }
    return orvex_error_code::ok;
}

std::shared_ptr<MOVInfo> create_mov_info(const char* path, orvex_logger* logger) {
    std::shared_ptr<MOVInfo> info(new (std::nothrow) MOVInfo(logger));
    // Null both on allocation failure and when open fails, including for a file without a video
    // track.
    if (!info || !info->open(path)) return nullptr;
    return info;
}
