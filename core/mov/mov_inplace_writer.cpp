#include "mov/mov_inplace_writer.h"

#include "mov/mdat_atom.h"
#include "mov/mov_reader.h"

#include <algorithm>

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

}  // namespace

ORVEXMOVInplaceWriter::ORVEXMOVInplaceWriter(const char* path, orvex_media_info* media_info) {
    if (!path || !media_info) throw static_cast<int>(orvex_error_code::open_failed);
    file_ = std::fopen(path, "rb+");
    if (!file_) throw static_cast<int>(orvex_error_code::open_failed);
    path_ = path;
    orvex_property index{orvex_prop_offset_reader, nullptr};
    media_info->get_property(&index);
    index_ = static_cast<orvex_offset_reader*>(index.value);
    for (unsigned int i = 0; i < media_info->tracks(); ++i) {
        orvex_track_info t;
        if (media_info->track_info(i, &t) != orvex_error_code::ok || t.kind != orvex_track_video || !t.info) continue;
        video_track_ = i;
        frame_count_ = static_cast<const orvex_video_info*>(t.info)->frame_count;
        kinds_[i] = orvex_track_video;
    }
}

ORVEXMOVInplaceWriter::~ORVEXMOVInplaceWriter() {
    if (file_) std::fclose(file_);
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
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return orvex_error_code::write_failed;
    if (std::fwrite(sample->data(0), 1, size, file_) != size) return orvex_error_code::write_failed;
    // The frame is written: what a listener makes of it is not a write failure.
    pass_on(sample);
    return orvex_error_code::ok;
}

int ORVEXMOVInplaceWriter::flush(int code) {
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    // A listener must not take a flush that failed for completion.
    const int next = flush_next(flushed ? code : int(orvex_error_code::write_failed));
    return flushed ? next : static_cast<int>(orvex_error_code::write_failed);
}
