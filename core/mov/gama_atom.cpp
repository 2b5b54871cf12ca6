#include "mov/gama_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

GAMAAtom::GAMAAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::gama, position, size, parent) {}

std::shared_ptr<MOVAtom> GAMAAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) GAMAAtom(position, size, parent));
}

bool GAMAAtom::read(Reader* reader) {
    if (size() != kSize) return atom_read_fail(this, "size is not 12");
    if (!check_extent(reader)) return false;
    gama_ = read_float16_16(reader);
    return check_end(reader);
}

void GAMAAtom::write(FILE* stream) {
    write_header(stream);
    write_float16_16(stream, gama_);
}
