#include "mov/mov_inplace_writer.h"

#include "mov/mdat_atom.h"
#include "mov/mov_reader.h"
#include "runtime/media_tracks.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether [offset, offset + size) lies inside the payload of one top-level
// media-data atom: a damaged chunk table must not aim a frame at the
// movie atom or any other atom's bytes.
bool inside_media_data(const orvex_offset_reader* index, uint64_t offset, uint64_t size) {
    auto* model = dynamic_cast<const MOVReader*>(index);
    if (!model || !model->root()) return true;  // no atom tree to check against
    MOVAtom* root = model->root();
    for (unsigned i = 0; i < root->childs(); ++i) {
        auto* media = dynamic_cast<MDATAtom*>(root->get_child(i));
        if (!media) continue;
        const uint64_t start = static_cast<uint64_t>(media->position() + media->header_size());
        const uint64_t end = static_cast<uint64_t>(media->position() + media->stored_size());
        if (offset >= start && offset <= end && size <= end - offset) return true;
    }
    return false;
}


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

ORVEXMOVInplaceWriter::ORVEXMOVInplaceWriter(const char* path, orvex_media_info* media_info) {
    if (!path || !media_info) throw static_cast<int>(orvex_error_code::open_failed);
    check_writable(path);
    path_ = path;
    truncated_ = is_truncated(media_info);
    index_ = frame_index_of(media_info);
    const VideoTrack video = find_video_track(media_info);
    if (video.video) {
        video_track_ = video.index;
        frame_count_ = video.video->frame_count;
    }
}

ORVEXMOVInplaceWriter::~ORVEXMOVInplaceWriter() {
    // Frames written without a flush stay written, as they always did;
    // nobody is left to hear whether they reached the disk.
    if (file_) (void)file_->commit();
}

int ORVEXMOVInplaceWriter::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_queue_depth) return orvex_error_code::not_supported;
    return orvex_error_code::ok;
}

int ORVEXMOVInplaceWriter::get_property(orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_slot_size && property->value) {
        auto* v = static_cast<orvex_slot_size_value*>(property->value);
        const uint64_t slot = index_ ? index_->sample_size(video_track_, v->frame) : 0;
        v->size = static_cast<unsigned int>(std::min<uint64_t>(slot, 0xFFFFFFFFu));
        v->zero = 0;
    }
    return orvex_error_code::ok;
}

int ORVEXMOVInplaceWriter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return orvex_error_code::bad_argument;
    const unsigned int frame = sample->frame();
    if (!index_ || frame >= frame_count_) return orvex_error_code::frame_out_of_range;
    const uint64_t offset = index_->sample_offset(video_track_, frame, 1);
    const uint64_t slot = index_->sample_size(video_track_, frame);
    if (offset == 0 || slot == 0) return orvex_error_code::frame_out_of_range;
    const unsigned int size = sample->size(0);
    if (size > slot) return orvex_error_code::frame_too_large;
    if (!inside_media_data(index_, offset, slot)) return orvex_error_code::frame_out_of_range;
    if (size && !sample->data(0)) return orvex_error_code::bad_argument;
    if (truncated_) return orvex_error_code::file_truncated;
    if (!file_) file_.reset(new (std::nothrow) orvex_io::FileTransaction(path_));
    if (!file_) return orvex_error_code::out_of_memory;
    if (int r = file_->status()) {
        file_.reset();
        failed_ = true;
        return r;
    }
    // A frame never lengthens the file.
    if (offset > file_->length() || size > file_->length() - offset) return orvex_error_code::file_truncated;
    if (int r = file_->write(offset, sample->data(0), size)) {
        failed_ = true;  // the run is undone; its flush must not report completion
        return r;
    }
    // The frame is written: what a listener makes of it is not a write failure.
    pass_on(sample);
    return orvex_error_code::ok;
}

int ORVEXMOVInplaceWriter::flush(int code) {
    // The run is on disk (and its journal gone) before anyone hears of it.
    const bool flushed = (!file_ || file_->commit() == orvex_error_code::ok) && !failed_;
    failed_ = false;
    file_.reset();
    // A listener must not take a flush that failed for completion.
    const int next = flush_next(flushed ? code : int(orvex_error_code::write_failed));
    return flushed ? next : static_cast<int>(orvex_error_code::write_failed);
}
