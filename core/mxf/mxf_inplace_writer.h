// Overwrites single frames of an MXF file in place, within the frame's own
// element value, and fills the rest of that value with zero bytes.
#pragma once

#include "runtime/inplace_frame_writer.h"

class ORVEXMXFInplaceWriter final : public InplaceFrameWriter {
public:
    // Throws the code 8 when the file cannot be opened for update or the
    // information has no frame index. The slot is the frame's own element
    // value (the index answers the smaller of its entry and the element's
    // length), never what follows.
    ORVEXMXFInplaceWriter(const char* path, orvex_media_info* info) : InplaceFrameWriter(path, info, true) {}

    const char* name() override { return "ORVEX mov inplace writer parser"; }

private:
    bool fills_slot() const override { return true; }
};

std::shared_ptr<orvex_filter> create_mxf_inplace_writer(const char* path, orvex_media_info* info);
