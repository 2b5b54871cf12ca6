/*
 * Rewrites bytes of each stored frame through one file transaction, opened on the path when the
 * editor is built; a failed open keeps its status for the report. Properties hand in the frame
 * index and track numbers, the listener, and copies of six header values or a start frame. The
 * thread-pool property launches loop, which waits for start and then runs patch_headers, or
 * rewrite_timecode when only timecode values were given. It then commits or rolls back, stores the
 * result and tally that get_property answers, and flushes the listener.
 */
#include "meta_editor.h"

#include "runtime/media_tracks.h"

#include <cstring>
#include <new>
#include <vector>
#include <sys/types.h>

MetaEditorEditor::MetaEditorEditor(const char* path) {
    if (!path) return;
    // With nothrow, a failed allocation leaves file_ empty, and loop then reports the default
    // open_failed.
    file_.reset(new (std::nothrow) orvex_io::FileTransaction(path));
    if (file_ && file_->status() != orvex_error_code::ok) {
        open_status_ = file_->status();
        file_.reset();
    }
}

MetaEditorEditor::~MetaEditorEditor() {
    // The job thread uses file_, so it is stopped and joined before the file is released.
    job_.stop_and_join();
    close_file();
}

void MetaEditorEditor::close_file() {
    // Only reached from the destructor: nobody is left to hear the result.
    if (file_) (void)file_->commit();
    file_.reset();
}

// Only the job result and the frame tally are answered; other ids leave the value untouched and
// still return 0.
int MetaEditorEditor::get_property(orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    if (p->id == orvex_prop_job_result && p->value) static_cast<orvex_job_result_value*>(p->value)->result = result_;
    if (p->id == orvex_prop_frame_tally && p->value) *static_cast<orvex_frame_tally_value*>(p->value) = {expected_, written_};
    return 0;
}

int MetaEditorEditor::set_property(const orvex_property* p) {
    if (!p) return orvex_error_code::bad_argument;
    switch (p->id) {
    case orvex_prop_info: {
        auto* v = static_cast<orvex_info_value*>(p->value);
        if (!v || !v->info) break;
        // loop reads the index, the tracks and the copies only after wait_for_start, so values set
        // here before start() are the ones it uses. A track that is not found leaves its number as
        // it was, 0 by default.
        index_ = frame_index_of(v->info);
        if (const MediaTrack video = find_track(v->info, orvex_track_video)) video_track_ = video.record.track;
        if (const MediaTrack timecode = find_track(v->info, orvex_track_timecode))
            timecode_track_ = timecode.record.track;
        break;
    }
    case orvex_prop_raw_filter:
        if (p->value) listener_ = static_cast<orvex_raw_filter_value*>(p->value)->filter;
        break;
    case orvex_prop_thread_pool:
        job_.launch(static_cast<ORVEXThreadPool*>(p->value), &MetaEditorEditor::loop, this);
        break;
    case orvex_prop_frame_header_values:
        if (p->value) {
            // Copies six unsigned ints from the caller's record at once, so that record must hold
            // at least sizeof header_ bytes.
            std::memcpy(header_, p->value, sizeof header_);
            has_header_ = true;
        }
        break;
    case orvex_prop_timecode_values:
        if (p->value) {
            // Copies the first eight bytes of the caller's record as the start frame.
            std::memcpy(&start_frame_, p->value, sizeof start_frame_);
            has_timecode_ = true;
        }
        break;
    default:
        break;
    }
    return 0;
}

void MetaEditorEditor::loop(void* self) {
    auto* e = static_cast<MetaEditorEditor*>(self);
    // Stopped before it ran: nothing was written, and that is no success.
    int result = orvex_error_code::frames_failed;
    // When the job is stopped before it ran, the frames are still counted, so the tally says how
    // many there were with none written.
    if (e->job_.wait_for_start()) {
        result = 0;
        if (!e->file_) {
            result = e->open_status_;
        } else if (!e->index_) {
            result = orvex_error_code::not_supported;
        } else if (e->has_header_) {
            result = e->patch_headers();
        } else if (e->has_timecode_) {
            result = e->rewrite_timecode();
        }
        e->job_.end();
    } else if (e->index_ && (e->has_header_ || e->has_timecode_)) {
        e->expected_ = e->count_frames(e->has_header_ ? e->video_track_ : e->timecode_track_);
    }
    // Written bytes are on disk before the listener hears of the end; a
    // run that failed part-way leaves the file as it was.
    if (e->file_) {
        // A failed commit turns success into write_failed. After a failed job, the rollback's own
        // result is not reported.
        const int closed = result == 0 ? e->file_->commit() : e->file_->rollback();
        if (closed != 0 && result == 0) result = orvex_error_code::write_failed;
    }
    e->file_.reset();
    // written_ is never raised anywhere else, so a failed run reports a tally of {expected_, 0}.
    if (result == 0) e->written_ = e->expected_;
    e->result_ = result;
    // The kind of job (1 frame headers, 2 timecode), negated when it did
    // not complete: its result and tally then say why and how far.
    if (e->listener_) {
        // Example: a timecode job that failed sends flush(-2).
        const int sign = result == 0 ? 1 : -1;
        if (e->has_header_) e->listener_->flush(sign * 1);
        else if (e->has_timecode_) e->listener_->flush(sign * 2);
    }
}

// Patches are gathered in memory and written only at the end. An abort, a failed read or a frame
// without the ProRes marker returns before any write, and loop then rolls back.
int MetaEditorEditor::patch_headers() {
    std::vector<orvex_io::FileTransaction::Piece> patches;
    expected_ = count_frames(video_track_);
    for (unsigned int i = 0; i < 0xFFFFFFFFu; ++i) {
        // A run cut short writes nothing: half the frames patched is a
        // file no one asked for.
        if (job_.aborted()) return orvex_error_code::frames_failed;
        // The index answers 0 past the last frame; the 0xFFFFFFFF bound keeps i from wrapping.
        uint64_t offset = index_->sample_offset(video_track_, i, 1);
        if (offset == 0) break;
        unsigned char head[25];
        // Bytes 4 to 7 hold the marker and bytes 20 to 24 are the ones rewritten, so 25 bytes
        // cover both.
        if (file_->read(offset, head, sizeof head) != 0) return orvex_error_code::write_failed;
        // Only a ProRes frame has these bytes where we write them.
        if (std::memcmp(head + 4, "icpf", 4) != 0) return orvex_error_code::not_supported;
        unsigned char b[5];
        std::memcpy(b, head + 20, 5);
        unsigned int interlace = header_[0];
        bool stored_progressive = (b[0] & 0x0C) == 0;
        bool requested_interlaced = interlace != 0;
        if (stored_progressive != requested_interlaced)
            b[0] = static_cast<unsigned char>((b[0] & 0xF3) | ((interlace << 2) & 0x0C));
        // The high nibble is the low four bits of header_[1] and the low nibble those of
        // header_[2]: 1 and 1 give 0x11.
        b[1] = static_cast<unsigned char>((header_[1] << 4) | (header_[2] & 0x0F));
        b[2] = static_cast<unsigned char>(header_[3]);
        b[3] = static_cast<unsigned char>(header_[4]);
        b[4] = static_cast<unsigned char>(header_[5]);
        patches.push_back({offset + 20, std::vector<unsigned char>(b, b + 5)});
    }
    // Journalled and written together: one flush of the journal, not one
    // per frame.
    return file_->write(patches);
}

// Each sample becomes its frame number start_frame_ + i, cut to 32 bits and stored big-endian.
// With a start of 86400, sample i = 2 gets 86402 = 0x00015182, the bytes 00 01 51 82.
int MetaEditorEditor::rewrite_timecode() {
    std::vector<orvex_io::FileTransaction::Piece> samples;
    expected_ = count_frames(timecode_track_);
    for (unsigned int i = 0; i < 0xFFFFFFFFu; ++i) {
        if (job_.aborted()) return orvex_error_code::frames_failed;
        uint64_t offset = index_->sample_offset(timecode_track_, i, 1);
        if (offset == 0) break;
        uint32_t v = uint32_t(start_frame_ + i);
        samples.push_back({offset, {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}});
    }
    return file_->write(samples);
}

// Counts by asking the index for each frame until it answers 0, the same end test the patch loops
// use.
unsigned int MetaEditorEditor::count_frames(unsigned int track) const {
    unsigned int n = 0;
    while (n < 0xFFFFFFFFu && index_->sample_offset(track, n, 1) != 0) ++n;
    return n;
}
