/*
 * Implements the filler atoms. On read, the payload is passed over by seeking to the atom's end
 * and is never loaded. On write, "free" and "skip" emit their header and then zeros over the
 * payload. "wide" emits its header and moves the stream past its payload instead.
 */
#include "mov/filler_atoms.h"

#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>
#include <sys/types.h>

namespace {

bool skip_filler(MOVAtom* atom, long long& size, Reader* reader) {
    // A size of 0 means the atom runs to the end of the file. The size is updated through the
    // reference, so the atom's size_ holds its real extent afterwards.
    if (size == 0) size = reader->length() - atom->position();
    if (size < atom->header_size()) return atom_read_fail(atom, "size below its header");
    long long end = 0;
    // A 64-bit size near the top of the range cannot be added to anything.
    if (__builtin_add_overflow(atom->position(), size, &end)) return atom_read_fail(atom, "size runs past any end");
    // A seek that succeeds but lands elsewhere, as past the end of the data, also counts as
    // failure.
    if (reader->seek(end) != 0 || reader->position() != end) return atom_read_fail(atom, "cannot seek past it");
    return true;
}

void write_zeros(FILE* stream, long long n) {
    static const unsigned char zeros[4096] = {};
    while (n > 0) {
        // Writes from one static 4096-byte zero buffer in chunks; for example, n = 10000 writes
        // 4096, 4096 and then 1808. It stops at the first short write.
        size_t chunk = n > static_cast<long long>(sizeof zeros) ? sizeof zeros : static_cast<size_t>(n);
        if (std::fwrite(zeros, 1, chunk, stream) != chunk) return;
        n -= static_cast<long long>(chunk);
    }
}

}  // namespace

FillerAtom::FillerAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

bool FillerAtom::read(Reader* reader) { return skip_filler(this, size_, reader); }

void FillerAtom::write(FILE* stream) {
    write_header(stream);
    // The payload is size_ minus the header, so the atom keeps the same total size as read.
    write_zeros(stream, size_ - header_size_);
}

FREEAtom::FREEAtom(long long position, long long size, MOVAtom* parent)
    : FillerAtom(mov::atom_id::free_, position, size, parent) {}

std::shared_ptr<MOVAtom> FREEAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) FREEAtom(position, size, parent));
}

SKIPAtom::SKIPAtom(long long position, long long size, MOVAtom* parent)
    : FillerAtom(mov::atom_id::skip, position, size, parent) {}

std::shared_ptr<MOVAtom> SKIPAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) SKIPAtom(position, size, parent));
}

WIDEAtom::WIDEAtom(long long position, long long size, MOVAtom* parent)
    : FillerAtom(mov::atom_id::wide, position, size, parent) {}

std::shared_ptr<MOVAtom> WIDEAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) WIDEAtom(position, size, parent));
}

void WIDEAtom::write(FILE* stream) {
    write_header(stream);
    // Moves past the payload instead of writing it; the guard skips the seek when there is no
    // payload.
    if (size_ > header_size_) fseeko(stream, static_cast<off_t>(size_ - header_size_), SEEK_CUR);
}
