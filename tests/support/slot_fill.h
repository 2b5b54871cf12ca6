// Fills the slots of an in-place writer for tests that look at the file
// afterwards.
#pragma once

#include "runtime/orvex.h"
#include "runtime/sample.h"

#include <vector>

namespace testsupport {

// Offers frames 0 to count - 1 to an in-place writer, each filled to its
// slot size with the byte 0xC0 + frame (a slot of 0 or above 4 MiB is
// passed over), then flushes it. What the writer refuses is its own
// business: the callers look at the file afterwards.
inline void fill_slots(orvex_filter& writer, unsigned int count) {
    for (unsigned int f = 0; f < count; ++f) {
        orvex_slot_size_value v{f, 0, 0};
        orvex_property q{orvex_prop_slot_size, &v};
        writer.get_property(&q);
        if (v.size == 0 || v.size > (1u << 22)) continue;
        std::vector<unsigned char> bytes(v.size, static_cast<unsigned char>(0xC0 + f));
        (void)writer.process(create_basic_sample(bytes.data(), v.size, orvex_sample_picture, f));
    }
    (void)writer.flush(0);
}

}  // namespace testsupport
