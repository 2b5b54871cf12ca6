// Stored frames served from memory, so that a benchmark's figures are the
// work it measures, not the disk's.
#pragma once

#include "runtime/orvex.h"
#include "runtime/sample.h"

#include <memory>
#include <vector>

using Frame = std::vector<unsigned char>;

// Serves the frames in turn from the frame it is sent to, over and over.
struct MemoryReader final : orvex_reader {
    explicit MemoryReader(const std::vector<Frame>* clip) : frames(clip) {}
    const std::vector<Frame>* frames;
    unsigned int position = 0;
    const char* name() override { return "memory reader"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int frame, int) override {
        position = frame;
        return 0;
    }
    std::shared_ptr<orvex_sample> read(unsigned int) override {
        const Frame& f = (*frames)[position % frames->size()];
        return create_basic_sample(const_cast<unsigned char*>(f.data()), unsigned(f.size()), 128, position++);
    }
};
