// PNG export: writes the region of each chosen frame of a ProRes file as a
// 16-bit RGB PNG, decoding only the slices that meet it. The media file is
// not changed.
#pragma once

#include "pipeline/region_editor.h"

class PNGSaveEditor final : public RegionEditor {
public:
    PNGSaveEditor() = default;
    ~PNGSaveEditor() override { stop(); }

    const char* name() override { return "Linear editor class"; }

private:
    bool work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
              const rect_of_interest& relative) override;
};
