/*
 * Checks that each property setter sends its target the expected identifier and value record and
 * returns the target's own answer. It also checks that set_private_data, set_thread_pool and
 * set_pb_state return 5 without reaching a null target or unusable data. Finally it checks that
 * frame_index_of recovers the orvex_offset_reader pointer a media info stored with
 * store_frame_index. Recorder keeps the last id and one field of the value, so each setter call is
 * checked right after it.
 */
#include "runtime/orvex.h"

#include <gtest/gtest.h>

namespace {

// Records what each setter delivers.
class Recorder : public orvex_base {
public:
    const char* name() override { return "recorder"; }
    int set_property(const orvex_property* p) override {
        ++calls;
        last_id = p->id;
        // Each id is cast to the value record its setter is expected to send; id 20 carries the
        // pointer itself, and other ids, such as 0 from set_logger, only update calls and last_id.
        switch (p->id) {
        case 1: case 2: {
            auto* v = static_cast<orvex_filter_value*>(p->value);
            role = v->role;
            had_object = v->filter != nullptr;
            break;
        }
        case 3: case 4: {
            auto* v = static_cast<orvex_reader_value*>(p->value);
            role = v->role;
            had_object = v->reader != nullptr;
            break;
        }
        case 5: role = static_cast<orvex_info_value*>(p->value)->source; break;
        case 7: length = static_cast<orvex_private_data_value*>(p->value)->length; break;
        case 8: role = static_cast<orvex_raw_filter_value*>(p->value)->role; break;
        case 9: role = static_cast<orvex_pb_state_value*>(p->value)->paused; break;
        case 20: pool = p->value; break;
        default: break;
        }
        return 42;  // passed back unchanged by every setter
    }
    int get_property(orvex_property*) override { return 0; }

    int calls = 0;
    // Starts at an id none of the tested setters send, so a last_id of 0 after set_logger shows a
    // delivery took place.
    uint32_t last_id = 0xFFFFFFFF;
    int role = -1;
    bool had_object = false;
    unsigned int length = 0;
    void* pool = nullptr;
};

class DummyReader : public orvex_reader {
public:
    const char* name() override { return "dummy"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property*) override { return 0; }
    int seek(unsigned int, int) override { return 0; }
    std::shared_ptr<orvex_sample> read(unsigned int) override { return nullptr; }
};

TEST(Setters, DeliverIdentifierAndRole) {
    Recorder r;
    auto reader = std::make_shared<DummyReader>();
    // The last argument changes the role delivered: 128 with 1 arrives as 129.
    EXPECT_EQ(set_reader(&r, reader, 128, 1), 42);
    EXPECT_EQ(r.last_id, 3u);
    EXPECT_EQ(r.role, 129);  // source reader of a file-to-file job
    EXPECT_TRUE(r.had_object);
    EXPECT_EQ(reader.use_count(), 1) << "the record's copy is released when the call returns";

    EXPECT_EQ(set_image_reader(&r, reader, 128), 42);
    EXPECT_EQ(r.last_id, 4u);
    EXPECT_EQ(set_filter(&r, nullptr, 64), 42);
    EXPECT_EQ(r.last_id, 1u);
    EXPECT_EQ(r.role, 64);
    EXPECT_EQ(set_writer(&r, nullptr, 128), 42);
    EXPECT_EQ(r.last_id, 2u);
    EXPECT_EQ(set_info(&r, nullptr, 1), 42);
    EXPECT_EQ(r.role, 1);
    EXPECT_EQ(set_raw_filter(&r, nullptr, 128), 42);
    EXPECT_EQ(r.last_id, 8u);
    EXPECT_EQ(set_pb_state(&r, 1), 42);
    EXPECT_EQ(r.role, 1);
    int pool_stand_in = 0;
    EXPECT_EQ(set_thread_pool(&r, &pool_stand_in), 42);
    EXPECT_EQ(r.pool, &pool_stand_in) << "property 20 carries the pool itself";
    EXPECT_EQ(set_logger(&r, nullptr), 42);
    EXPECT_EQ(r.last_id, 0u);
}

TEST(Setters, RefuseWithoutCallingTarget) {
    Recorder r;
    char data[4] = {};
    // Zero length, null data and a null target are each answered with 5 before set_property runs,
    // which calls staying 0 confirms.
    EXPECT_EQ(set_private_data(&r, data, 0), 5);
    EXPECT_EQ(set_private_data(&r, nullptr, 4), 5);
    EXPECT_EQ(set_private_data(nullptr, data, 4), 5);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(set_private_data(&r, data, 4), 42);
    EXPECT_EQ(r.length, 4u);
    EXPECT_EQ(set_thread_pool(nullptr, data), 5);
    EXPECT_EQ(set_pb_state(nullptr, 0), 5);
}

// A model whose frame index is not its first base: the pointer taken out
// must be the index part, not the model's own address.
struct Header {
    virtual ~Header() = default;
    int padding = 7;
};
struct Model final : Header, orvex_offset_reader {
    // Adding 1000 to the frame lets the test see the frame argument come through: frame 3 gives
    // 1003.
    uint64_t sample_offset(unsigned long, unsigned long frame, unsigned long) const override { return 1000 + frame; }
    uint64_t sample_size(unsigned long, unsigned long) const override { return 5; }
};

class IndexInfo final : public orvex_media_info {
public:
    explicit IndexInfo(Model* model, int answer) : model_(model), answer_(answer) {}
    const char* name() override { return "index info"; }
    int set_property(const orvex_property*) override { return 0; }
    int get_property(orvex_property* p) override {
        // The pointer is stored even when answer_ is nonzero, so the refusing case shows
        // frame_index_of goes by the return value, not by what was stored.
        if (p->id == orvex_prop_offset_reader) store_frame_index(p, model_);
        return answer_;
    }
    unsigned int tracks() override { return 0; }
    int track_info(unsigned int, orvex_track_info*) override { return 0; }

private:
    Model* model_;
    int answer_;
};

TEST(FrameIndex, TakenOutAsItWasPutIn) {
    Model model;
    IndexInfo info(&model, 0);
    orvex_offset_reader* index = frame_index_of(&info);
    // Comparing with the static_cast result rather than &model checks the adjusted base address.
    ASSERT_EQ(index, static_cast<orvex_offset_reader*>(&model));
    EXPECT_EQ(index->sample_offset(0, 3, 1), 1003u);
    IndexInfo refusing(&model, orvex_error_code::not_supported);
    EXPECT_EQ(frame_index_of(&refusing), nullptr);
    IndexInfo empty(nullptr, 0);
    EXPECT_EQ(frame_index_of(&empty), nullptr);
    EXPECT_EQ(frame_index_of(nullptr), nullptr);
}

}  // namespace
