// The ProRes file-to-file processor on frames of our own encoder, with a
// writer that states any slot size: the edges of its roads that real files
// rarely show.
#include "fakes.h"

#include "codecs/prores_encoder.h"
#include "pipeline/f2f_processor.h"
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using Frame = std::vector<unsigned char>;

// A frame of a gradient, coded 4:2:2 (format 4) or 4:4:4 (format 5).
Frame gradient_frame(int width, int height, int format, int profile, int interlace, uint8_t colour) {
    const int chroma_w = format == 4 ? width / 2 : width;
    std::vector<uint16_t> planes[3] = {std::vector<uint16_t>(size_t(width) * height),
                                       std::vector<uint16_t>(size_t(chroma_w) * height),
                                       std::vector<uint16_t>(size_t(chroma_w) * height)};
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = uint16_t(256 + (i * (p + 3)) % 3000);
    ORVEXPREcnoder enc;
    if (!enc.init(width, height, format, profile, interlace)) return {};
    Frame f = encode_frame(enc, planes, width, chroma_w);
    if (f.empty()) return {};
    std::memset(&f[22], colour, 3);  // primaries, transfer, matrix
    return f;
}

// Slots of a stated size; records what it is given.
struct SlotWriter : RecordingWriter {
    unsigned int slot = 0;
    unsigned int frames = 0;
    int get_property(orvex_property* p) override {
        if (p && p->id == orvex_prop_slot_size) {
            auto* v = static_cast<orvex_slot_size_value*>(p->value);
            v->size = v->frame < frames ? slot : 0;
            v->zero = 0;
        }
        return 0;
    }
    int process(std::shared_ptr<orvex_sample> s) override {
        if (s->frame() >= frames) return orvex_error_code::frame_out_of_range;
        if (s->size(0) > slot) return orvex_error_code::frame_too_large;
        return RecordingWriter::process(s);
    }
};

struct Rig {
    ORVEXThreadPool pool{2};
    MemoryClipReader source, target;
    std::shared_ptr<SlotWriter> writer = std::make_shared<SlotWriter>();
    orvex_frame_tally_value tally{0, 0};
    unsigned int failed() const { return tally.expected - tally.written; }

    Rig(std::vector<Frame> src, std::vector<Frame> dst, unsigned int slot) {
        source.frames = std::move(src);
        target.frames = std::move(dst);
        writer->slot = slot;
        writer->frames = unsigned(target.frames.size());
    }

    // Points are inclusive, as the core's callers give them; a rectangle
    // is given to both files.
    void run(unsigned int src_in, unsigned int src_last, unsigned int dst_in, unsigned int dst_last,
             rect_of_interest* rect = nullptr) {
        auto p = std::make_shared<F2FProcessor>();
        // Non-owning handles: the rig outlives the processor.
        set_reader(p.get(), std::shared_ptr<orvex_reader>(&source, [](orvex_reader*) {}), 128, 1);
        set_reader(p.get(), std::shared_ptr<orvex_reader>(&target, [](orvex_reader*) {}), 128, 0);
        set_thread_pool(p.get(), &pool);
        set_writer(p.get(), writer, 128);
        if (rect) {
            orvex_property prop{orvex_prop_region, rect};
            rect->selector = 1;
            p->set_property(&prop);
            rect->selector = 0;
            p->set_property(&prop);
        }
        p->set_in_point(src_in, 1);
        p->set_out_point(src_last, 1);
        p->set_in_point(dst_in, 0);
        p->set_out_point(dst_last, 0);
        p->start();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            {
                std::lock_guard<std::mutex> lock(writer->mutex);
                if (!writer->flushes.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tally = get_frame_tally(p.get());
    }
};

// 4:4:4 into 4:2:2 takes the full road; a slot that cannot hold the frame
// start and a picture fails the frame instead of wrapping its budget.
TEST(F2FProcessor, FullRoadSlots) {
    const Frame s444 = gradient_frame(64, 32, 5, 1, 0, 7);
    const Frame t422 = gradient_frame(64, 32, 4, 2, 0, 9);
    ASSERT_FALSE(s444.empty());
    ASSERT_FALSE(t422.empty());
    struct Case {
        unsigned int slot;
        size_t written;
        unsigned int failed;
    };
    const Case cases[] = {{100000, 3, 0}, {156, 0, 3}, {150, 0, 3}, {170, 0, 3}};
    for (const Case& c : cases) {
        Rig rig({s444, s444, s444}, {t422, t422, t422}, c.slot);
        rig.run(0, 2, 0, 2);
        EXPECT_EQ(rig.writer->written.size(), c.written) << c.slot;
        EXPECT_EQ(rig.failed(), c.failed) << c.slot;
        // Completion says whether frames were left as stored.
        const int code = c.failed ? int(orvex_error_code::frames_failed) : 1;
        EXPECT_EQ(rig.writer->flushes, (std::vector<int>{code, code})) << c.slot;
        for (const auto& [frame, bytes] : rig.writer->written) {
            EXPECT_EQ(bytes[20] >> 6, 2) << "4:2:2";
            EXPECT_EQ(std::memcmp(&bytes[22], &t422[22], 3), 0) << "target's colour bytes";
            EXPECT_EQ(bytes[25] & 15, 0) << "no alpha";
            EXPECT_EQ(bytes[27] & 3, 3) << "the header carries the matrices it was coded with";
        }
    }
}

// Ranges: the shorter one wins; a range that ends before it starts copies
// nothing, where an exclusive end computed from a negative count would
// have reached every frame of the target.
TEST(F2FProcessor, Ranges) {
    const Frame a = gradient_frame(64, 32, 4, 2, 0, 1);
    struct Case {
        unsigned int src_in, src_last, dst_in, dst_last;
        std::vector<unsigned int> written;
    };
    const Case cases[] = {
        {0, 9, 1, 3, {1, 2, 3}},
        {2, 3, 0, 9, {0, 1}},
        {3, 1, 0, 5, {}},
        {0, 5, 4, 0, {}},
    };
    for (const Case& c : cases) {
        Rig rig(std::vector<Frame>(10, a), std::vector<Frame>(10, a), 100000);
        rig.run(c.src_in, c.src_last, c.dst_in, c.dst_last);
        std::vector<unsigned int> written;
        for (const auto& w : rig.writer->written) written.push_back(w.first);
        EXPECT_EQ(written, c.written) << c.src_in << ".." << c.src_last << " -> " << c.dst_in << ".." << c.dst_last;
        EXPECT_EQ(rig.failed(), 0u);
        if (c.written.empty()) {
            EXPECT_EQ(rig.source.reads.load(), 0);
        }
    }
}

// A target frame that cannot be decoded is left as stored and counted; the
// run goes on with the next frame.
TEST(F2FProcessor, DamagedTargetFrameIsLeftAsStored) {
    const Frame a = gradient_frame(64, 32, 4, 2, 0, 1);
    Frame damaged = a;
    std::memset(damaged.data() + 160, 0xFF, 40);  // picture size and slice table
    Rig rig({a, a, a}, {a, damaged, a}, unsigned(a.size()));
    rect_of_interest rect{0, 0, 16, 0, 16, 16, 0};
    rig.run(0, 2, 0, 2, &rect);
    std::vector<unsigned int> written;
    for (const auto& w : rig.writer->written) written.push_back(w.first);
    EXPECT_EQ(written, (std::vector<unsigned int>{0, 2}));
    EXPECT_EQ(rig.failed(), 1u);
}

}  // namespace
