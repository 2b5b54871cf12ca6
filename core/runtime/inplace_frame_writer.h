// What the in-place frame writers of every container share: a frame goes
// into the slot the file's frame index gives it, through one journalled
// change per run, and never anywhere else.
#pragma once

#include "runtime/chained_filter.h"
#include "runtime/file_transaction.h"

#include <memory>
#include <string>

class InplaceFrameWriter : public FilterLink {
public:
    ~InplaceFrameWriter() override;
    InplaceFrameWriter(const InplaceFrameWriter&) = delete;
    InplaceFrameWriter& operator=(const InplaceFrameWriter&) = delete;

    int set_property(const orvex_property* property) override;
    // orvex_prop_slot_size: the stored size of a frame (0 past the end).
    int get_property(orvex_property* property) override;
    // 5 null sample, 6 frame past the end or without a slot, 7 larger than
    // its slot (nothing written), 18 truncated file, 12 the write failed.
    // A written frame goes on to the next filter.
    [[nodiscard]] int process(std::shared_ptr<orvex_sample> sample) override;
    // 12 when a write of the run failed or the file cannot be flushed (the
    // next filter then hears 12 too); otherwise the next filter's result.
    [[nodiscard]] int flush(int code) override;

protected:
    // Throws orvex_error_code::open_failed when the path or the media
    // information is null, the information has no frame index and
    // index_required is set, or the file cannot be opened for update.
    InplaceFrameWriter(const char* path, orvex_media_info* info, bool index_required);

    // Whether a frame may go into [offset, offset + slot) of this file.
    virtual bool slot_allowed(uint64_t /*offset*/, uint64_t /*slot*/) const { return true; }
    // Whether the rest of the slot behind a frame is filled with zeros.
    virtual bool fills_slot() const { return false; }

    const orvex_offset_reader* frame_index() const { return index_; }

private:
    std::string path_;
    unsigned int video_track_ = 0xFFFFFFFFu;
    unsigned int frame_count_ = 0;
    orvex_offset_reader* index_ = nullptr;
    // Open from the first frame written until flush: the frames of one run
    // are one change of the file, undone together if the run is cut short.
    std::unique_ptr<orvex_io::WriteLock> lock_;  // held from creation: one writer per file
    std::unique_ptr<orvex_io::FileTransaction> file_;
    bool truncated_ = false;  // never written: see orvex_file_state
    bool failed_ = false;     // a write of this run failed (and was undone)
};
