// Overwrites single frames of an MXF file in place, within the frame's own
// element value, and fills the rest of that value with zero bytes.
#pragma once

#include "runtime/chained_filter.h"
#include "runtime/file_transaction.h"

#include <cstdio>
#include <memory>
#include <string>

class ORVEXMXFInplaceWriter final : public FilterLink {
public:
    // Throws the code 8 when the file cannot be opened for update.
    ORVEXMXFInplaceWriter(const char* path, orvex_media_info* info);
    ~ORVEXMXFInplaceWriter() override;
    ORVEXMXFInplaceWriter(const ORVEXMXFInplaceWriter&) = delete;
    ORVEXMXFInplaceWriter& operator=(const ORVEXMXFInplaceWriter&) = delete;

    const char* name() override { return "ORVEX mov inplace writer parser"; }
    int set_property(const orvex_property* property) override;
    int get_property(orvex_property* property) override;
    [[nodiscard]] int process(std::shared_ptr<orvex_sample> sample) override;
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

std::shared_ptr<orvex_filter> create_mxf_inplace_writer(const char* path, orvex_media_info* info);
