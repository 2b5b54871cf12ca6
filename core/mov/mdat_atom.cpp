/*
 * Handles top-level media data. read only checks the extent and seeks past it. write emits a
 * header, seeks over the payload already in the output, then appends any bytes queued by extend.
 * stored_size_ is the extent in bytes from the header onward, while size_ stays 0 for an atom that
 * runs to the end of the file.
 */
#include "mov/mdat_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <new>
#include <sys/types.h>

MDATAtom::MDATAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::mdat, position, size, parent), stored_size_(size) {}

std::shared_ptr<MOVAtom> MDATAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    // Media data is only passed over at the top level of a file, where the
    // save keeps it in place; one nested in another atom is kept as bytes.
    if (parent && (parent->id() != mov::atom_id::root || parent->get_parent()))
        return MOVAtom::create(id, position, size, parent);
    return std::shared_ptr<MOVAtom>(new (std::nothrow) MDATAtom(position, size, parent));
}

bool MDATAtom::read(Reader* reader) {
    // A size of 0 means the atom reaches the end of the file, so its extent comes from the
    // reader's length.
    stored_size_ = size_ == 0 ? reader->length() - position_ : size_;
    if (stored_size_ < header_size_) return atom_read_fail(this, "size below its header");
    long long end = 0;
    // A 64-bit size near the top of the range cannot be added to anything.
    if (__builtin_add_overflow(position_, stored_size_, &end)) return atom_read_fail(this, "size runs past any end");
    if (reader->seek(end) != 0 || reader->position() != end) return atom_read_fail(this, "cannot seek past it");
    return true;
}

void MDATAtom::grow(long long delta, bool propagate) {
    // An atom sized 0 keeps size_ at 0 so it still runs to the end of the file; only stored_size_
    // grows.
    if (size_ != 0) MOVAtom::grow(delta, propagate);
    stored_size_ += delta;
}

void MDATAtom::extend(const void* bytes, long long n) {
    if (!bytes || n <= 0) return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    data_.insert(data_.end(), p, p + n);
}

// The position just past the atom's full extent as total_size reports it.
long long MDATAtom::offset() const { return position_ + total_size(); }

void MDATAtom::write(FILE* stream) {
    const long long start = static_cast<long long>(ftello(stream));
    const long long total = total_size();
    // The large form writes size field 1, then the id and a 64-bit total size, for a 16-byte
    // header.
    if (large()) {
        write_be32(stream, 1);
        write_be32(stream, static_cast<uint32_t>(id_));
        write_be64(stream, static_cast<uint64_t>(total));
    } else {
        write_be32(stream, static_cast<uint32_t>(total));
        write_be32(stream, static_cast<uint32_t>(id_));
    }
    // Seeks from the header's start past the stored extent, so the payload already in the output
    // is not rewritten.
    fseeko(stream, static_cast<off_t>(start + stored_size_), SEEK_SET);
    if (data_.empty()) return;
    write_bytes(stream, data_.data(), data_.size());
    const long long n = static_cast<long long>(data_.size());
    // The appended bytes now count as stored, so a later write seeks past them. Clearing data_
    // keeps them from being written twice.
    stored_size_ += n;
    if (size_ != 0) size_ += n;
    data_.clear();
}
