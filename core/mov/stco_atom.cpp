/*
 * Reads and writes the chunk-offset table in either width. wide() selects 8-byte entries for any
 * id other than stco and 4-byte entries for stco. Offsets are held as 64-bit values in both forms.
 * For stco, write narrows them to 32 bits, and add_chunk refuses offsets that would not fit.
 */
#include "mov/stco_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

STCOAtom::STCOAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

std::shared_ptr<MOVAtom> STCOAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) STCOAtom(id, position, size, parent));
}

// Any id other than stco counts as the 64-bit form, because create passes the caller's id through
// unchanged.
bool STCOAtom::wide() const { return id() != mov::atom_id::stco; }

bool STCOAtom::read(Reader* reader) {
    uint32_t count = 0;
    if (!read_table_start(reader, wide() ? 8 : 4, "chunk", &count)) return false;
    offsets_.resize(count);
    // Each entry is read at the width chosen by wide(), which matches the entry size given to
    // read_table_start.
    for (uint64_t& o : offsets_) o = wide() ? read_be64(reader) : read_be32(reader);
    return check_end(reader);
}

void STCOAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, static_cast<uint32_t>(offsets_.size()));
    for (uint64_t o : offsets_) {
        if (wide()) write_be64(stream, o);
        else write_be32(stream, static_cast<uint32_t>(o));
    }
}

unsigned long long STCOAtom::get_chunk_offset(unsigned chunk) const {
    // An index past the table returns 0, which looks the same as a real offset of 0.
    return chunk < offsets_.size() ? offsets_[chunk] : 0;
}

bool STCOAtom::add_chunk(long long offset) {
    // Negative offsets are refused in both forms; offsets above UINT32_MAX are refused only for
    // the 32-bit table.
    if (offset < 0 || (!wide() && static_cast<uint64_t>(offset) > UINT32_MAX)) return false;
    offsets_.push_back(static_cast<uint64_t>(offset));
    // The size grows by exactly one entry, keeping the declared size in step with the count write
    // emits.
    grow(wide() ? 8 : 4, false);
    return true;
}
