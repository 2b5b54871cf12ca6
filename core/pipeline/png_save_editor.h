// PNG export: writes the region of each chosen frame of a ProRes file as a
// 16-bit RGB PNG, decoding only the slices that meet it. The media file is
// not changed. With the PNG writer, the colour conversion and compression
// of several frames run at once on the pool while the next frames decode;
// the files are still written one by one in frame order.
#pragma once

#include "pipeline/region_editor.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class PNGWriter;

class PNGSaveEditor final : public RegionEditor {
public:
    PNGSaveEditor();
    ~PNGSaveEditor() override { stop(); }

    const char* name() override { return "Linear editor class"; }

private:
    // One frame between its decode and its file.
    struct Slot {
        PNGSaveEditor* owner = nullptr;
        std::shared_ptr<orvex_sample> picture;
        rect_of_interest region{};
        std::vector<unsigned char> png;
        int result = 0;
        bool done = false;  // under the editor's mutex
    };

    bool prepare() override;
    bool work(const std::shared_ptr<orvex_sample>& stored, const std::shared_ptr<orvex_sample>& picture,
              const rect_of_interest& relative) override;
    void finish() override;
    void settle() override {
        while (!slots_.empty()) put_oldest();
    }
    const char* failed_words() const override { return " not exported: "; }

    static void encode_job(void* slot);
    // Waits for the oldest frame's PNG and writes its file.
    void put_oldest();

    PNGWriter* png_ = nullptr;
    std::deque<std::unique_ptr<Slot>> slots_;
    ORVEXSemaphore encode_jobs_;
    std::mutex mutex_;
    std::condition_variable encoded_;
};
