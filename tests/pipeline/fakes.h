// Small stand-ins for writers and media informations (the reader is
// MemoryClipReader), so the editors' lifecycle can be tested without media
// files.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/orvex.h"
#include "runtime/sample.h"
#include "support/stored_frames.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct RecordingWriter : EndFilter {
    std::mutex mutex;
    std::vector<std::pair<unsigned int, std::vector<unsigned char>>> written;
    std::vector<int> flushes;
    std::vector<unsigned int> range;
    // From this many frames on, every frame is refused with `refusal`.
    size_t refuse_after = SIZE_MAX;
    int refusal = 0;
    bool keep_bytes = true;  // false: only the frame numbers are kept

    const char* name() override { return "recording writer"; }
    int set_property(const orvex_property* p) override {
        if (p && p->id == orvex_prop_frame_range) {
            auto* v = static_cast<orvex_frame_range_value*>(p->value);
            std::lock_guard<std::mutex> lock(mutex);
            range = {v->first, v->end};
        }
        return 0;
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (written.size() >= refuse_after) return refusal;
        written.emplace_back(s->frame(), keep_bytes ? std::vector<unsigned char>(s->data(0), s->data(0) + s->size(0))
                                                    : std::vector<unsigned char>());
        return 0;
    }
    int flush(int code) override {
        std::lock_guard<std::mutex> lock(mutex);
        flushes.push_back(code);
        return 0;
    }
    bool flushed() {
        std::lock_guard<std::mutex> lock(mutex);
        return !flushes.empty();
    }
};

// The job is done once the writer or listener (any stand-in with a mutex
// and the list of its flushes) has seen its first flush; destroying the
// job earlier would abort it.
template <class Writer>
void wait_for_flush(Writer& w) {
    for (int i = 0; i < 10000; ++i) {
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (!w.flushes.empty()) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct FakeIndex : orvex_offset_reader {
    std::map<unsigned long, std::vector<uint64_t>> offsets;
    uint64_t sample_offset(unsigned long track, unsigned long frame, unsigned long) const override {
        auto it = offsets.find(track);
        return it == offsets.end() || frame >= it->second.size() ? 0 : it->second[frame];
    }
    uint64_t sample_size(unsigned long, unsigned long) const override { return 0; }
};

struct FakeInfo : orvex_media_info {
    orvex_video_info video{};
    orvex_timecode_info* timecode = nullptr;
    FakeIndex index;
    bool with_timecode = false;

    const char* name() override { return "fake info"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property* p) override {
        if (p->id == orvex_prop_offset_reader) store_frame_index(p, &index);
        return 0;
    }
    unsigned int tracks() override { return with_timecode ? 2 : 1; }
    int track_info(unsigned int i, orvex_track_info* t) override {
        if (i == 0) {
            t->kind = 128;
            t->track = 0;
            t->info = &video;
            return 0;
        }
        if (i == 1 && with_timecode) {
            t->kind = 1024;
            t->track = 1;
            return 0;
        }
        return 6;
    }
};
