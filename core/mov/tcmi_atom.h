// Timecode media information ("tcmi"): how a player draws the timecode.
// Built only for timecode tracks this program creates; a "tcmi" read from
// a file stays a plain atom.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mov/atom.h"

class TCMIAtom : public MOVAtom {
public:
    static constexpr long long kNewSize = 38;
    TCMIAtom(long long position, long long size, MOVAtom* parent);
    ~TCMIAtom() override;
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    const std::string& font_name() const { return font_; }

private:
    // Text font, face, size, reserved, text colour RGB, background RGB:
    // white text on black.
    uint16_t words_[10] = {22, 0, 12, 0, 65535, 65535, 65535, 0, 0, 0};
    std::string font_ = "Arial";
};
