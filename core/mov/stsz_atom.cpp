/*
 * Reads, writes and edits the sample-size table. It holds either one fixed size in sample_size_,
 * with count_ giving the number of samples, or one 32-bit size per sample in sizes_. read and
 * write handle the 20-byte fixed part and then the table, in file order. save_table rewrites only
 * the table bytes at position()+20 in the file, so the stored size and count fields there keep
 * their old values.
 */
#include "mov/stsz_atom.h"

#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

STSZAtom::STSZAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::stsz, position, size, parent) {}

std::shared_ptr<MOVAtom> STSZAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) STSZAtom(position, size, parent));
}

bool STSZAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // 20 bytes is the fixed part: an 8-byte header, 4 for version/flags, 4 for the sample size and
    // 4 for the count.
    if (size() < 20) return atom_read_fail(this, "too small");
    if (!read_version_and_flags(reader)) return false;
    sample_size_ = read_be32(reader);
    count_ = read_be32(reader);
    sizes_.clear();
    // A nonzero fixed size means no table follows, so count_ is kept without being checked against
    // the atom.
    if (sample_size_ == 0 && count_ != 0) {
        // This bounds the count by the bytes after the fixed part before resizing, so a corrupt
        // count cannot force a huge allocation. For example, a 36-byte atom holds at most
        // (36-20)/4 = 4 entries.
        if (count_ > static_cast<uint64_t>(size() - 20) / 4)
        return atom_read_fail(this, "sample count larger than the atom");
        sizes_.resize(count_);
        for (uint32_t& s : sizes_) s = read_be32(reader);
    }
    return check_end(reader);
}

void STSZAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, sample_size_);
    write_be32(stream, count_);
    for (uint32_t s : sizes_) write_be32(stream, s);
}

unsigned STSZAtom::get_sample_size(unsigned long sample) const {
    if (sample_size_ != 0) return sample_size_;
    return sample < sizes_.size() ? sizes_[sample] : 0;
}

void STSZAtom::fix_frame(unsigned long sample, int delta) {
    if (sample_size_ != 0 || sample >= sizes_.size()) return;
    // The addition is done in unsigned 32 bits and wraps. Delta -3 turns 10 into 7, and turns 2
    // into 0xFFFFFFFF.
    sizes_[sample] = static_cast<uint32_t>(sizes_[sample] + static_cast<uint32_t>(delta));
}

void STSZAtom::add_fixed_entry(unsigned size) {
    sample_size_ = size;
    ++count_;
}

bool STSZAtom::save_table(FILE* stream) const {
    // A fixed-size atom or an empty table writes nothing and counts as success.
    if (sizes_.empty()) return true;
    if (fseeko(stream, static_cast<off_t>(position() + 20), SEEK_SET) != 0) return false;
    std::vector<unsigned char> bytes(sizes_.size() * 4);
    for (size_t i = 0; i < sizes_.size(); ++i) {
        bytes[4 * i] = static_cast<unsigned char>(sizes_[i] >> 24);
        bytes[4 * i + 1] = static_cast<unsigned char>(sizes_[i] >> 16);
        bytes[4 * i + 2] = static_cast<unsigned char>(sizes_[i] >> 8);
        bytes[4 * i + 3] = static_cast<unsigned char>(sizes_[i]);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // The stream is flushed even after a short write, and the result is false if either step
    // failed.
    return std::fflush(stream) == 0 && written;
}
