/*
 * Builds the per-track media information of an MXF file from an MXFReader and answers it through
 * the property interface. open copies each track's record into maps keyed by track index (video,
 * audio and timecode). For ProRes pictures it also reads the first frame's header from the file to
 * refine chroma, field layout and matrix. track_info answers pointers into those maps and into
 * prores_. apply changes the picture descriptor inside the reader's edit session and then saves
 * the changes or rolls them back.
 */
#include "mxf/mxf_info.h"

#include "runtime/file_transaction.h"
#include "runtime/media_id.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The pixel shape that stretches the picture to the descriptor's display
// aspect: h:v = aspect x height : width, in lowest terms. A ratio that is
// absent, not positive or not representable leaves the pixels square.
void pixel_aspect_from_display(int32_t num, int32_t den, orvex_video_info& v) {
    // Example: a 16:9 display aspect on 1440x1080 gives h = 16*1080 = 17280 and w = 9*1440 =
    // 12960. Their gcd, 4320, reduces these to 4:3.
    if (num <= 0 || den <= 0 || v.width == 0 || v.height == 0) return;
    uint64_t h = uint64_t(num) * v.height, w = uint64_t(den) * v.width;
    uint64_t a = h, b = w;
    // Euclid's algorithm leaves the gcd in a. Both products are positive here, so a is never zero
    // for the divisions below.
    while (b) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    h /= a;
    w /= a;
    // Even after reduction, the terms can exceed 32 bits; the pixels then stay square.
    if (h > 0xFFFFFFFFu || w > 0xFFFFFFFFu) return;
    v.pixel_aspect_h = uint32_t(h);
    v.pixel_aspect_v = uint32_t(w);
}

}  // namespace

// The nothrow allocation leaves reader_ null on failure, and create_mxf_info refuses such an
// object. The matrix value 0xFFFFFFFF marks prores_ as not filled.
MXFInfo::MXFInfo(orvex_logger* logger) : reader_(new (std::nothrow) MXFReader()), logger_(logger) {
    prores_.matrix = 0xFFFFFFFFu;
}

MXFInfo::~MXFInfo() = default;

void MXFInfo::log_error(const char* text) {
    if (logger_) logger_->write(text, orvex_log_error, 1);
}

bool MXFInfo::open(const char* path) {
    if (!reader_ || !path) return false;
    orvex_io::recover(path, logger_);
    if (!reader_->open(path)) return false;
    path_ = path;
    // A second handle, used only to read frame headers; if it fails to open, the ProRes refinement
    // is skipped.
    FILE* f = std::fopen(path, "rb");
    const uint64_t count = reader_->tracks_count();
    for (uint64_t t = 0; t < count; ++t) {
        // Map keys are the track index cut to 32 bits, matching track_info's unsigned index.
        const uint32_t key = static_cast<uint32_t>(t);
        switch (reader_->get_track_type(t)) {
            case 3: {
                const mxf_timecode_record r = reader_->get_timecode_info(t);
                auto tc = std::unique_ptr<orvex_timecode_info>(new (std::nothrow) orvex_timecode_info());
                // When allocation fails, the track gets no timecode entry, and track_info then
                // reports it with kind 0.
                if (!tc) break;
                tc->start_frame = r.start;
                tc->timebase = r.base;
                tc->timescale = r.rate_num;
                tc->frame_duration = r.rate_den;
                tc->drop = r.drop;
                tc->reel_language = 0;
                timecode_[key] = std::move(tc);
                break;
            }
            case 1: {
                const mxf_audio_record r = reader_->get_audio_info(t);
                orvex_audio_info& a = audio_[key];
                // 8-bit WAVE samples are unsigned.
                a = orvex_audio_info{r.sample_rate, 1, 1, r.endianness, 0, r.fourcc, r.channels, r.bits_per_sample,
                                     r.bits_per_sample == 8 ? 1u : 0u};
                break;
            }
            case 0: {
                const mxf_video_record r = reader_->get_video_info(t);
                orvex_video_info& v = video_[key];
                v = orvex_video_info{};
                v.width = r.width;
                v.height = r.height;
                v.frame_count = r.frame_count;
                exact_fps_to_rational(r.rate_num, r.rate_den, v.fps_num, v.fps_den);
                v.codec = 0;
                v.fourcc = r.fourcc;
                v.field_layout = static_cast<int32_t>(r.frame_layout);
                // prores_ is a single record that is reset for every video track. It therefore
                // holds the last video track's header, and track_info hands it to every video
                // track.
                prores_ = prores_stream_info{};
                prores_.matrix = 0xFFFFFFFFu;
                if (is_mov_prores(static_cast<int>(r.fourcc))) {
                    v.codec = 1;
                    v.chroma_format = 0;
                    v.bit_depth = 12;
                    v.color_matrix = 1;
                    // This is frame 0's offset and size. A zero for either means the header is not
                    // read and the defaults above remain.
                    const uint64_t off = reader_->sample_offset(t, 0, 1);
                    const uint64_t size = reader_->sample_size(t, 0);
                    unsigned char head[32] = {};
                    if (f && off && size && fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0) {
                        // At most 32 bytes are read, fewer when the frame is smaller. got can be
                        // shorter still at end of file, and the parsers are given got.
                        const size_t want = size < sizeof head ? static_cast<size_t>(size) : sizeof head;
                        const size_t got = std::fread(head, 1, want, f);
                        int chroma = 0, interlace = 0, matrix = 0;
                        if (read_frame_info(head, got, &chroma, &interlace, &matrix)) {
                            v.chroma_format = static_cast<uint32_t>(chroma);
                            v.field_layout = interlace;
                            // The header's matrix code 9 maps to 2, code 6 maps to 0, and any
                            // other code maps to 1.
                            v.color_matrix = matrix == 9 ? 2 : matrix == 6 ? 0 : 1;
                            read_pr_info(head, got, &prores_);
                        }
                    }
                } else if (is_mov_dnx(r.fourcc)) {
                    v.codec = 2;
                    v.chroma_format = 0;
                    v.bit_depth = 10;
                    v.color_matrix = 1;
                    // This happens before the pixel aspect is derived, so the aspect is computed
                    // from 1080 lines.
                    if (v.width == 1920 && v.height == 1088) v.height = 1080;
                }
                pixel_aspect_from_display(r.aspect_num, r.aspect_den, v);
                break;
            }
            default: break;
        }
    }
    if (f) std::fclose(f);
    return true;
}

unsigned int MXFInfo::tracks() { return reader_ ? static_cast<unsigned int>(reader_->tracks_count()) : 0; }

// The maps are searched video first. An index found in none of them still returns ok with kind 0,
// and track and info are left as the caller set them.
int MXFInfo::track_info(unsigned int index, orvex_track_info* info) {
    if (!info) return orvex_error_code::bad_argument;
    if (video_.count(index)) {
        info->kind = orvex_track_video;
        info->track = index;
        // std::map entries keep their address until erased, so these pointers stay valid while
        // this object lives and open is not run again.
        info->info = &video_[index];
        info->prores = prores_.matrix == 0xFFFFFFFFu ? nullptr : &prores_;
    } else if (audio_.count(index)) {
        info->kind = orvex_track_audio;
        info->track = index;
        info->info = &audio_[index];
    } else if (timecode_.count(index)) {
        info->kind = orvex_track_timecode;
        info->track = index;
        info->info = timecode_[index].get();
    } else {
        info->kind = 0;
    }
    return orvex_error_code::ok;
}

int MXFInfo::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    static const uint32_t kContainerMXF = 0;
    switch (property->id) {
        case orvex_prop_offset_reader:
            store_frame_index(property, reader_.get());
            break;
        // This points at a static, so the value outlives the call.
        case orvex_prop_container_kind: property->value = const_cast<uint32_t*>(&kContainerMXF); break;
        case orvex_prop_mxf_meta:
            if (!property->value) return orvex_error_code::bad_argument;
            read(*static_cast<orvex_mxf_meta*>(property->value));
            break;
        case orvex_prop_file_state: {
            if (!property->value || !reader_) return orvex_error_code::bad_argument;
            auto* state = static_cast<orvex_file_state*>(property->value);
            state->truncated = reader_->truncated();
            // The reason and explanation strings are filled only for a truncated file; otherwise
            // they are empty.
            state->reason = state->truncated ? truncated_reason() : std::string();
            state->why = state->truncated ? truncated_why() : std::string();
            break;
        }
        default: break;
    }
    return orvex_error_code::ok;
}

int MXFInfo::set_property(const orvex_property* property) {
    // A null property is accepted as a no-op, unlike in get_property.
    if (!property) return orvex_error_code::ok;
    if (property->id == orvex_prop_mxf_apply) {
        if (!property->value) return orvex_error_code::bad_argument;
        return apply(*static_cast<const orvex_mxf_meta*>(property->value));
    }
    return orvex_error_code::ok;
}

std::string MXFInfo::truncated_why() const {
    return "the file is truncated (its partitions or essence run past its end at " +
           std::to_string(reader_ ? reader_->file_size() : 0) + " bytes)";
}

std::string MXFInfo::truncated_reason() const { return path_ + ": " + truncated_why() + "; file unchanged"; }

// color_range is not filled, so the caller's value stays as it was.
void MXFInfo::read(orvex_mxf_meta& m) const {
    if (!reader_) return;
    m.depth = reader_->get_depth();
    m.black_ref = reader_->get_black_ref();
    m.white_ref = reader_->get_white_ref();
    m.primaries = reader_->get_primaries();
    m.transfer = reader_->get_transfer();
    m.equations = reader_->get_equation();
    m.display = reader_->get_display();
    m.white_point = reader_->get_wp();
    m.luma = reader_->get_luma();
}

int MXFInfo::apply(const orvex_mxf_meta& m) {
    if (!reader_) return orvex_error_code::not_supported;
    MXFReader& r = *reader_;
    // A truncated file is refused before any edit begins, so nothing is changed.
    if (r.truncated()) {
        log_error(truncated_reason().c_str());
        return orvex_error_code::file_truncated;
    }
    if (!r.can_save()) {
        log_error("MXF: the header metadata cannot be rewritten in place");
        return orvex_error_code::not_supported;
    }
    // Each setter after this point is undone by rollback when save fails.
    r.begin_edit();
    // Depths outside 8..16 are not component depths of these codecs.
    if (m.depth != orvex_mxf_absent && m.depth >= 8 && m.depth <= 16 && m.depth != r.get_depth())
        r.set_depth(static_cast<int>(m.depth));
    if (m.black_ref != orvex_mxf_absent) r.set_black_ref(static_cast<int>(m.black_ref));
    if (m.white_ref != orvex_mxf_absent) r.set_white_ref(static_cast<int>(m.white_ref));
    if (m.color_range != orvex_mxf_absent) r.set_color_range(static_cast<int>(m.color_range));
    // The label indices are only compared with the current ones. Unlike the fields above, absent
    // is not filtered here and reaches the setter whenever it differs.
    if (m.primaries != r.get_primaries()) r.set_primaries(static_cast<int>(m.primaries));
    if (m.transfer != r.get_transfer()) r.set_transfer(static_cast<int>(m.transfer));
    if (m.equations != r.get_equation()) r.set_equation(static_cast<int>(m.equations));
    // Display primaries and white point are applied only when flagged present. Luma is always
    // passed, with its own present flags.
    if (m.display.present > 0) r.set_display(&m.display);
    if (m.white_point.present > 0) r.set_wp(&m.white_point);
    r.set_luma(&m.luma);
    const int rc = r.save();
    if (rc != orvex_error_code::ok) r.rollback();
    if (rc != orvex_error_code::ok) log_error("MXF: saving the header metadata failed; the file is unchanged");
    return rc;
}

// A failed allocation, a null reader or a failed open each give an empty pointer; a failed open
// also logs a line with the path.
std::shared_ptr<orvex_media_info> create_mxf_info(const char* path, orvex_logger* logger) {
    std::shared_ptr<MXFInfo> info(new (std::nothrow) MXFInfo(logger));
    if (!info || !info->reader()) return nullptr;
    if (!info->open(path)) {
        if (logger) {
            const std::string text = std::string("MXF: cannot open ") + (path ? path : "(null)");
            logger->write(text.c_str(), orvex_log_error, 1);
        }
        return nullptr;
    }
    return info;
}
