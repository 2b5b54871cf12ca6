// PNG insertion: puts one PNG image into the region of each chosen frame of
// a ProRes file, in place, copying it or blending it by its alpha, and
// re-encodes only the slices that meet it into the frame's slot.
#pragma once

#include "pipeline/region_editor.h"

class PNGApplyEditor final : public RegionEditor {
public:
    PNGApplyEditor() = default;
    ~PNGApplyEditor() override { stop(); }

    const char* name() override { return "Png apply editor editor class"; }

    // Copies the source's rectangle a into the destination's rectangle b
    // (both 12-bit Y'CbCr pictures of one format), as much as both hold and
    // never outside either picture; in 4:2:2 an odd x is raised and an odd
    // width lowered so that chroma pairs stay whole.
    static void merge(std::shared_ptr<orvex_sample> source, std::shared_ptr<orvex_sample> destination,
                      rect_of_interest a, rect_of_interest b);
    // The same, each sample blended as (1 - alpha) * destination + alpha *
    // source, alpha (floats 0..1, pitch in bytes) taken at the source
    // position; chroma takes the alpha of its pair's left luma sample.
    static void merge(std::shared_ptr<orvex_sample> source, std::shared_ptr<orvex_sample> destination,
                      rect_of_interest a, rect_of_interest b, const float* alpha, int alpha_pitch);

private:
    void configure(const orvex_property& p) override;
    bool prepare() override;
    rect_of_interest shape(const rect_of_interest& region) const override;
    bool work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
              const rect_of_interest& relative) override;
    bool flushes_unstarted() const override { return true; }
    // The image in the frames' Y'CbCr layout, made once.
    bool convert(int format);

    std::shared_ptr<orvex_reader> image_reader_;
    std::shared_ptr<orvex_sample> image_;
    rect_of_interest image_rect_{};
    std::shared_ptr<orvex_sample> converted_;
};
