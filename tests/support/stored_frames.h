// Stored ProRes frames held in memory, for the tests and the benchmarks:
// frames of our own encoder, and a reader that serves them, so that the
// editors are tested without media files and a benchmark's figures are the
// work it measures, not the disk's.
#pragma once

#include "codecs/prores_encoder.h"
#include "runtime/orvex.h"
#include "runtime/sample.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using StoredFrame = std::vector<unsigned char>;

// One picture (three planes of 16-bit words, the two chroma planes
// `chroma_width` wide) coded by an encoder already set up for its size;
// empty when the encoder fails.
inline StoredFrame encode_frame(ORVEXPREcnoder& enc, std::vector<uint16_t> (&planes)[3], int width,
                                int chroma_width) {
    void* ptrs[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    int pitches[3] = {2 * width, 2 * chroma_width, 2 * chroma_width};
    const int32_t size = enc.encode(ptrs, pitches, 3, true);
    if (size <= 0) return {};
    StoredFrame f(size_t(size) + 64);
    f.resize(enc.read(f.data()));
    return f;
}

// Stored frames back to back, each led by its big-endian size (a ProRes
// stream as "ffmpeg -c:v copy -f rawvideo" writes it), split apart; a size
// that does not fit ends the list.
inline std::vector<StoredFrame> split_stored_frames(const std::vector<unsigned char>& stream) {
    std::vector<StoredFrame> frames;
    size_t pos = 0;
    while (pos + 8 <= stream.size()) {
        const uint32_t size = (uint32_t(stream[pos]) << 24) | (uint32_t(stream[pos + 1]) << 16) |
                              (uint32_t(stream[pos + 2]) << 8) | stream[pos + 3];
        if (size < 8 || pos + size > stream.size()) break;
        frames.emplace_back(stream.begin() + long(pos), stream.begin() + long(pos + size));
        pos += size;
    }
    return frames;
}

// The same from a file; none when it does not open.
inline std::vector<StoredFrame> read_stored_frames(const char* path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        unsigned char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return split_stored_frames(bytes);
}

// A 1080p HQ frame: ramps with fine noise, so every slice carries detail.
inline StoredFrame noisy_ramp_frame() {
    const int w = 1920, h = 1080;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(w) * h), std::vector<uint16_t>(size_t(w) * h / 2),
                                       std::vector<uint16_t>(size_t(w) * h / 2)};
    uint32_t noise = 1;
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            planes[p][i] = uint16_t(1024 + (i % 1500) + ((noise >> 16) & 63));
        }
    ORVEXPREcnoder enc;
    if (!enc.init(w, h, 4, 2, 0)) return {};
    return encode_frame(enc, planes, w, w / 2);
}

// Serves stored frames in turn from the frame it is sent to: its own, once
// (then nothing), or a shared clip's over and over.
struct MemoryClipReader : orvex_reader {
    MemoryClipReader() = default;
    explicit MemoryClipReader(const std::vector<StoredFrame>* clip) : shared_(clip) {}

    std::vector<StoredFrame> frames;
    unsigned int position = 0;
    int delay_ms = 0;  // a slow disk
    std::atomic<int> reads{0};

    const char* name() override { return "memory clip"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int frame, int) override {
        position = frame;
        return 0;
    }
    std::shared_ptr<orvex_sample> read(unsigned int) override {
        if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const std::vector<StoredFrame>& all = shared_ ? *shared_ : frames;
        if (all.empty() || (!shared_ && position >= all.size())) return nullptr;
        ++reads;
        const StoredFrame& f = all[position % all.size()];
        return create_basic_sample(const_cast<unsigned char*>(f.data()), unsigned(f.size()), 128, position++);
    }

private:
    const std::vector<StoredFrame>* shared_ = nullptr;
};
