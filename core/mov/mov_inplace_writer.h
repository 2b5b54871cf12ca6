// Overwrites video frames of a QuickTime file inside their existing slots;
// never moves data or changes the atom tree.
#pragma once

#include "runtime/inplace_frame_writer.h"

class ORVEXMOVInplaceWriter final : public InplaceFrameWriter {
public:
    // Throws orvex_error_code::open_failed when the path or the media
    // information is null or the file cannot be opened for update.
    ORVEXMOVInplaceWriter(const char* path, orvex_media_info* media_info)
        : InplaceFrameWriter(path, media_info, false) {}

    const char* name() override { return "ORVEX mov inplace writer parser"; }

private:
    // Only inside the payload of one top-level media-data atom.
    bool slot_allowed(uint64_t offset, uint64_t slot) const override;
};
