// Region blur: blurs the region of each chosen frame of a ProRes file in
// place, re-encoding only the slices that meet it into the frame's slot.
#pragma once

#include "pipeline/region_editor.h"

class LinearEditor final : public RegionEditor {
public:
    LinearEditor() = default;
    ~LinearEditor() override { stop(); }

    const char* name() override { return "Linear editor class"; }

private:
    void configure(const orvex_property& p) override;
    bool work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
              const rect_of_interest& relative) override;

    std::shared_ptr<orvex_filter> filter_;
};
