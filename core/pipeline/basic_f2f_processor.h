// Copies a range of stored frames from one file into the frames of
// another, byte for byte, without decoding.
#pragma once

#include "f2f_sides.h"

class BasicF2FProcessor final : public F2FSides {
public:
    BasicF2FProcessor() = default;
    ~BasicF2FProcessor() override;

    int set_property(const orvex_property* p) override;

private:
    static void loop(void* self);
    void run();
    // The side's rectangle, cut to its picture, is the whole picture (or
    // none was given).
    static bool whole(const Side& side);

    std::shared_ptr<orvex_reader> reader_;
    std::shared_ptr<orvex_filter> writer_;
};
