// Name atom ("name", the reel name of a timecode entry): text length,
// language, then the text without terminator.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mov/atom.h"

class NAMEAtom : public MOVAtom {
public:
    static constexpr size_t kMaxText = 65535;
    NAMEAtom(long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int get_language() const { return language_; }
    void set_language(short v) { language_ = v; }
    std::vector<unsigned char> get_text() const { return data_; }
    // Replaces the text and resizes this atom and its ancestors; returns
    // the change of size. A text longer than the length field can say is
    // refused: nothing changes and 0 is returned.
    int set_text(const char* text, size_t length);

private:
    short language_ = 0;
};
