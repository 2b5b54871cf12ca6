#include "pipeline/png_save_editor.h"

bool PNGSaveEditor::work(const std::shared_ptr<orvex_sample>&, const std::shared_ptr<orvex_sample>& picture,
                         const rect_of_interest& relative) {
    orvex_area_size_value area{picture->width(), picture->height()};
    orvex_property size{orvex_prop_area_size, &area};
    rect_of_interest region = relative;
    orvex_property rect{orvex_prop_region, &region};
    writer_->set_property(&size);
    writer_->set_property(&rect);
    if (writer_->process(picture) == 0) return true;
    cause_ = "the PNG file cannot be written";
    return false;
}
