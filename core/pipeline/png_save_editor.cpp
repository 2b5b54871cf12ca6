#include "pipeline/png_save_editor.h"

#include "image/png_writer.h"

#include <algorithm>

namespace {

// Pictures and their PNGs in flight stay within this many bytes (at least
// two frames are in flight, so that one decodes while another compresses).
constexpr uint64_t kBytesInFlight = uint64_t(512) << 20;

uint64_t picture_bytes(orvex_sample& s) {
    uint64_t bytes = 0;
    for (unsigned int p = 0; p < s.planes(); ++p) bytes += s.size(p);
    return bytes;
}

// Why a picture gave no PNG file, where the writer named no file.
std::string png_failure(int code) {
    if (code == orvex_error_code::out_of_memory) return "out of memory";
    return "the PNG file cannot be written (result code " + std::to_string(code) + ")";
}

}  // namespace

PNGSaveEditor::PNGSaveEditor() : encode_jobs_(orvex_usable_threads()) {}

bool PNGSaveEditor::prepare() {
    png_ = dynamic_cast<PNGWriter*>(writer_.get());
    return true;
}

bool PNGSaveEditor::work(const std::shared_ptr<orvex_sample>&, const std::shared_ptr<orvex_sample>& picture,
                         const rect_of_interest& relative) {
    if (!png_ || !pool_) {
        orvex_area_size_value area{picture->width(), picture->height()};
        orvex_property size{orvex_prop_area_size, &area};
        rect_of_interest region = relative;
        orvex_property rect{orvex_prop_region, &region};
        writer_->set_property(&size);
        writer_->set_property(&rect);
        const int code = writer_->process(picture);
        if (code == 0) return true;
        cause_ = png_ && !png_->failure().empty() ? png_->failure() : png_failure(code);
        return false;
    }
    // A PNG takes about as much room as its picture.
    const uint64_t each = std::max<uint64_t>(1, 2 * picture_bytes(*picture));
    const size_t limit = size_t(std::clamp<uint64_t>(kBytesInFlight / each, 2, encode_jobs_.total));
    while (slots_.size() >= limit) put_oldest();
    // Files of frames already done go out now rather than at the next wait.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (slots_.empty() || !slots_.front()->done) break;
        }
        put_oldest();
    }
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->picture = picture;
    slot->region = relative;
    Slot* job = slot.get();
    slots_.push_back(std::move(slot));
    // Fewer slots than units: a unit is free, so this does not block.
    if (!pool_->execute(encode_job, job, &encode_jobs_)) encode_job(job);
    pending_ = true;  // counted when its file is written
    return false;
}

void PNGSaveEditor::encode_job(void* argument) {
    auto* slot = static_cast<Slot*>(argument);
    const int result = slot->owner->png_->encode(*slot->picture, &slot->region, slot->png);
    std::lock_guard<std::mutex> lock(slot->owner->mutex_);
    slot->result = result;
    slot->done = true;
    slot->owner->encoded_.notify_all();
}

void PNGSaveEditor::put_oldest() {
    if (slots_.empty()) return;
    Slot& slot = *slots_.front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        encoded_.wait(lock, [&] { return slot.done; });
    }
    if (slot.result != 0)
        count_failed(slot.picture->frame(), png_failure(slot.result));
    else if (const int code = png_->put(slot.picture, slot.png); code == 0)
        count_written();
    else
        count_failed(slot.picture->frame(), png_->failure().empty() ? png_failure(code) : png_->failure());
    slots_.pop_front();
}

void PNGSaveEditor::finish() {
    // A cancelled job still writes the frames it has begun, so the files
    // on disk are the frames up to the last one written, none missing.
    while (!slots_.empty()) put_oldest();
    // The pool hands each unit back after its job returned.
    encode_jobs_.join();
}
