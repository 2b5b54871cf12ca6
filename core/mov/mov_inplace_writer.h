// Overwrites video frames of a QuickTime file inside their existing slots;
// never moves data or changes the atom tree.
#pragma once

#include "runtime/chained_filter.h"
#include "runtime/file_transaction.h"

#include <cstdio>
#include <memory>
#include <string>

class ORVEXMOVInplaceWriter final : public FilterLink {
public:
    // Throws orvex_error_code::open_failed when the path or the media
    // information is null or the file cannot be opened for update.
    ORVEXMOVInplaceWriter(const char* path, orvex_media_info* media_info);
    ~ORVEXMOVInplaceWriter() override;
    ORVEXMOVInplaceWriter(const ORVEXMOVInplaceWriter&) = delete;
    ORVEXMOVInplaceWriter& operator=(const ORVEXMOVInplaceWriter&) = delete;

    const char* name() override { return "ORVEX mov inplace writer parser"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    // 5 null sample, 6 frame past the end or without a slot, 7 larger than
    // its slot (nothing written), 12 the write failed.
    [[nodiscard]] int process(std::shared_ptr<orvex_sample> sample) override;
    // 12 when the file cannot be flushed; otherwise the next filter's result.
    [[nodiscard]] int flush(int code) override;

private:
    std::string path_;
    unsigned int video_track_ = 0xFFFFFFFFu;
    unsigned int frame_count_ = 0;
    orvex_offset_reader* index_ = nullptr;
    // Open from the first frame written until flush: the frames of one run
    // are one change of the file, undone together if the run is cut short.
    std::unique_ptr<orvex_io::FileTransaction> file_;
    bool truncated_ = false;  // never written: see orvex_file_state
    bool failed_ = false;     // a write of this run failed (and was undone)
};
