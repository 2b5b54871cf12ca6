#include "mxf/mxf_inplace_writer.h"

#include "runtime/media_tracks.h"

#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <sys/types.h>
#include <cstring>
#include <vector>

namespace {

// Opened for update once, here, so that a file this process cannot write
// fails at creation as before; a journal left by an interrupted write is
// replayed first.
void check_writable(const char* path) {
    orvex_io::recover(path);
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) throw static_cast<int>(orvex_error_code::open_failed);
    ::close(fd);
}

bool is_truncated(orvex_media_info* info) {
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    return info->get_property(&p) == orvex_error_code::ok && state.truncated;
}

}  // namespace

ORVEXMXFInplaceWriter::ORVEXMXFInplaceWriter(const char* path, orvex_media_info* info) {
    if (!path || !info) throw static_cast<int>(orvex_error_code::open_failed);
    index_ = frame_index_of(info);
    if (!index_) throw static_cast<int>(orvex_error_code::open_failed);
    check_writable(path);
    path_ = path;
    truncated_ = is_truncated(info);
    const VideoTrack video = find_video_track(info);
    if (video) video_track_ = video.index;
    if (video.video) frame_count_ = video.video->frame_count;
}

ORVEXMXFInplaceWriter::~ORVEXMXFInplaceWriter() {
    // Frames written without a flush stay written, as they always did;
    // nobody is left to hear whether they reached the disk.
    if (file_) (void)file_->commit();
}

int ORVEXMXFInplaceWriter::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return orvex_error_code::ok;
}

int ORVEXMXFInplaceWriter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_slot_size && property->value) {
        auto* v = static_cast<orvex_slot_size_value*>(property->value);
        v->size = static_cast<unsigned int>(index_->sample_size(video_track_, v->frame));
        v->zero = 0;
    }
    return orvex_error_code::ok;
}

int ORVEXMXFInplaceWriter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return orvex_error_code::bad_argument;
    const unsigned int f = sample->frame();
    if (f >= frame_count_) return orvex_error_code::frame_out_of_range;
    // The slot is the frame's own element value (the index answers the
    // smaller of its entry and the element's length), never what follows.
    const uint64_t offset = index_->sample_offset(video_track_, f, 1);
    const uint64_t slot = index_->sample_size(video_track_, f);
    if (offset == 0 || slot == 0) return orvex_error_code::frame_out_of_range;
    const uint64_t n = sample->size(0);
    if (n > slot) return orvex_error_code::frame_too_large;
    if (n && !sample->data(0)) return orvex_error_code::bad_argument;
    if (truncated_) return orvex_error_code::file_truncated;
    // The frame and the zeros behind it in one write: one journal record.
    std::vector<unsigned char> value;
    try {
        value.assign(static_cast<size_t>(slot), 0);
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    if (n) std::memcpy(value.data(), sample->data(0), static_cast<size_t>(n));
    if (!file_) file_.reset(new (std::nothrow) orvex_io::FileTransaction(path_));
    if (!file_) return orvex_error_code::out_of_memory;
    if (int r = file_->status()) {
        file_.reset();
        failed_ = true;
        return r;
    }
    // A frame never lengthens the file.
    if (offset > file_->length() || value.size() > file_->length() - offset) return orvex_error_code::file_truncated;
    if (int r = file_->write(offset, value.data(), value.size())) {
        failed_ = true;  // the run is undone; its flush must not report completion
        return r;
    }
    // The frame is written: what a listener makes of it is not a write failure.
    pass_on(sample);
    return orvex_error_code::ok;
}

int ORVEXMXFInplaceWriter::flush(int code) {
    // The run is on disk (and its journal gone) before anyone hears of it.
    const bool flushed = (!file_ || file_->commit() == orvex_error_code::ok) && !failed_;
    failed_ = false;
    file_.reset();
    // A listener must not take a flush that failed for completion.
    const int next = flush_next(flushed ? code : int(orvex_error_code::write_failed));
    return flushed ? next : static_cast<int>(orvex_error_code::write_failed);
}

std::shared_ptr<orvex_filter> create_mxf_inplace_writer(const char* path, orvex_media_info* info) {
    try {
        return std::shared_ptr<orvex_filter>(new ORVEXMXFInplaceWriter(path, info));
    } catch (int) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
