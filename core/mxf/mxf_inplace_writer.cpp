#include "mxf/mxf_inplace_writer.h"

#include <new>
#include <sys/types.h>
#include <vector>

ORVEXMXFInplaceWriter::ORVEXMXFInplaceWriter(const char* path, orvex_media_info* info) {
    if (!path || !info) throw static_cast<int>(orvex_error_code::open_failed);
    orvex_property p{orvex_prop_offset_reader, nullptr};
    info->get_property(&p);
    index_ = static_cast<orvex_offset_reader*>(p.value);
    if (!index_) throw static_cast<int>(orvex_error_code::open_failed);
    stream_ = std::fopen(path, "rb+");
    if (!stream_) throw static_cast<int>(orvex_error_code::open_failed);
    path_ = path;
    const unsigned int n = info->tracks();
    for (unsigned int i = 0; i < n; ++i) {
        orvex_track_info t;
        if (info->track_info(i, &t) != 0 || !(t.kind & orvex_track_video)) continue;
        video_track_ = i;
        if (t.info) frame_count_ = static_cast<orvex_video_info*>(t.info)->frame_count;
    }
}

ORVEXMXFInplaceWriter::~ORVEXMXFInplaceWriter() {
    if (stream_) std::fclose(stream_);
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
    if (fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) != 0) return orvex_error_code::write_failed;
    if (n && std::fwrite(sample->data(0), 1, static_cast<size_t>(n), stream_) != n)
        return orvex_error_code::write_failed;
    uint64_t rest = slot - n;
    if (rest) {
        const std::vector<unsigned char> zeros(static_cast<size_t>(rest < 65536 ? rest : 65536), 0);
        while (rest) {
            const size_t chunk = static_cast<size_t>(rest < zeros.size() ? rest : zeros.size());
            if (std::fwrite(zeros.data(), 1, chunk, stream_) != chunk) return orvex_error_code::write_failed;
            rest -= chunk;
        }
    }
    // The frame is written: what a listener makes of it is not a write failure.
    pass_on(sample);
    return orvex_error_code::ok;
}

int ORVEXMXFInplaceWriter::flush(int code) {
    const bool flushed = std::fflush(stream_) == 0;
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
