#include "runtime/inplace_frame_writer.h"

#include "runtime/media_tracks.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// Opened for update once, here, so that a file this process cannot write
// fails at creation as before; a journal left by an interrupted write is
// replayed first (one that cannot be refuses the writer).
// The file's write lock is taken first and kept for the writer's life, so
// a file another process is writing is refused before any frame is read.
std::unique_ptr<orvex_io::WriteLock> check_writable(const char* path) {
    std::unique_ptr<orvex_io::WriteLock> lock(new orvex_io::WriteLock(path));
    if (lock->status() == orvex_error_code::in_use) throw static_cast<int>(orvex_error_code::in_use);
    if (orvex_io::recover(path) < 0) throw static_cast<int>(orvex_error_code::journal_kept);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) throw static_cast<int>(orvex_error_code::open_failed);
    ::close(fd);
    return lock;
}

bool is_truncated(orvex_media_info* info) {
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    return info->get_property(&p) == orvex_error_code::ok && state.truncated;
}

}  // namespace

InplaceFrameWriter::InplaceFrameWriter(const char* path, orvex_media_info* info, bool index_required) {
    if (!path || !info) throw static_cast<int>(orvex_error_code::open_failed);
    index_ = frame_index_of(info);
    if (index_required && !index_) throw static_cast<int>(orvex_error_code::open_failed);
    lock_ = check_writable(path);
    path_ = path;
    truncated_ = is_truncated(info);
    const VideoTrack video = find_video_track(info);
    if (video) video_track_ = video.index;
    if (video.video) frame_count_ = video.video->frame_count;
}

InplaceFrameWriter::~InplaceFrameWriter() {
    // Frames written without a flush stay written, as they always did;
    // nobody is left to hear whether they reached the disk.
    if (file_) (void)file_->commit();
}

int InplaceFrameWriter::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return orvex_error_code::ok;
}

int InplaceFrameWriter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_slot_size && property->value) {
        auto* v = static_cast<orvex_slot_size_value*>(property->value);
        const uint64_t slot = index_ ? index_->sample_size(video_track_, v->frame) : 0;
        v->size = static_cast<unsigned int>(std::min<uint64_t>(slot, 0xFFFFFFFFu));
        v->zero = 0;
    }
    return orvex_error_code::ok;
}

int InplaceFrameWriter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return orvex_error_code::bad_argument;
    const unsigned int frame = sample->frame();
    if (!index_ || frame >= frame_count_) return orvex_error_code::frame_out_of_range;
    const uint64_t offset = index_->sample_offset(video_track_, frame, 1);
    const uint64_t slot = index_->sample_size(video_track_, frame);
    if (offset == 0 || slot == 0) return orvex_error_code::frame_out_of_range;
    const unsigned int size = sample->size(0);
    if (size > slot) return orvex_error_code::frame_too_large;
    if (!slot_allowed(offset, slot)) return orvex_error_code::frame_out_of_range;
    if (size && !sample->data(0)) return orvex_error_code::bad_argument;
    if (truncated_) return orvex_error_code::file_truncated;
    // A filled slot goes as the frame and the zeros behind it in one write:
    // one journal record.
    std::vector<unsigned char> filled;
    const unsigned char* bytes = sample->data(0);
    uint64_t length = size;
    if (fills_slot()) {
        try {
            filled.assign(static_cast<size_t>(slot), 0);
        } catch (const std::bad_alloc&) {
            return orvex_error_code::out_of_memory;
        }
        if (size) std::memcpy(filled.data(), bytes, size);
        bytes = filled.data();
        length = slot;
    }
    if (!file_) file_.reset(new (std::nothrow) orvex_io::FileTransaction(path_));
    if (!file_) return orvex_error_code::out_of_memory;
    if (int r = file_->status()) {
        file_.reset();
        failed_ = true;
        return r;
    }
    // A frame never lengthens the file.
    if (offset > file_->length() || length > file_->length() - offset) return orvex_error_code::file_truncated;
    if (int r = file_->write(offset, bytes, static_cast<size_t>(length))) {
        failed_ = true;  // the run is undone; its flush must not report completion
        return r;
    }
    // The frame is written: what a listener makes of it is not a write failure.
    (void)pass_on(sample);
    return orvex_error_code::ok;
}

int InplaceFrameWriter::flush(int code) {
    // The run is on disk (and its journal gone) before anyone hears of it.
    const bool flushed = (!file_ || file_->commit() == orvex_error_code::ok) && !failed_;
    failed_ = false;
    file_.reset();
    // A listener must not take a flush that failed for completion.
    const int next = flush_next(flushed ? code : int(orvex_error_code::write_failed));
    return flushed ? next : static_cast<int>(orvex_error_code::write_failed);
}
