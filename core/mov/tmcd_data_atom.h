// Timecode sample entry ("tmcd" inside "stsd"): timecode format, drop-frame
// flag and the reel name as a "name" child.
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class TMCDDataAtom : public MOVAtom {
public:
    // Size of a new entry without children (its 4-byte tail included).
    static constexpr long long kNewSize = 38;
    TMCDDataAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    // The whole flags word; bit 0 is the drop-frame flag.
    unsigned drop_frame() const { return flags_word_; }
    // Clears bit 0, then ORs v in.
    void set_drop_flag(unsigned int v) { flags_word_ = (flags_word_ & ~1u) | v; }
    unsigned timescale() const { return timescale_; }
    void set_timescale(unsigned int v) { timescale_ = v; }
    unsigned fame_duration() const { return frame_duration_; }
    // Spelling kept on purpose (with fame_duration): callers use these names.
    void set_fame_duration(unsigned int v) { frame_duration_ = v; }
    uint8_t timebase() const { return timebase_; }
    void set_timebase(unsigned int v) { timebase_ = static_cast<uint8_t>(v); }

private:
    unsigned char reserved_[6] = {0, 0, 0, 0, 0, 0};
    uint16_t data_reference_index_ = 1;
    uint32_t reserved_word_ = 0;
    uint32_t flags_word_ = 0;
    uint32_t timescale_ = 0;
    uint32_t frame_duration_ = 0;
    uint8_t timebase_ = 0;
    uint8_t reserved_byte_ = 0;
};
