/*
 * Hands each frame's picture to a filter and then to reencode_and_write with the stored sample.
 * The filter arrives through a property and is kept only when bit 0x80 of its role is set. Before
 * every run it is told the picture's size and the region.
 */
#include "pipeline/linear_editor.h"

void LinearEditor::configure(const orvex_property& p) {
    if (p.id != orvex_prop_filter) return;
    auto* v = static_cast<orvex_filter_value*>(p.value);
    if (v && (v->role & 0x80)) filter_ = v->filter;
}

bool LinearEditor::work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
                        const rect_of_interest& relative) {
    // Without the filter-role bit, configure never stores a filter, and every frame fails here.
    if (!filter_) {
        cause_ = "no blur filter";
        return false;
    }
    orvex_area_size_value area{picture->width(), picture->height()};
    orvex_property size{orvex_prop_area_size, &area};
    rect_of_interest region = relative;
    orvex_property rect{orvex_prop_region, &region};
    filter_->set_property(&size);
    filter_->set_property(&rect);
    if (filter_->process(picture) != 0) {
        cause_ = "the blur failed";
        return false;
    }
    return reencode_and_write(*picture, stored);
}
