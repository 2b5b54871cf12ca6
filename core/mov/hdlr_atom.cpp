/*
 * Reads and writes the handler reference atom. read fills the type, subtype, manufacturer and
 * component flag fields. It keeps every byte after them in name_bytes_ and derives name_ from them
 * as a counted or C string, depending on qt_. write emits those bytes unchanged for an atom read
 * from a file, and encodes name_ only for one built in memory.
 */
#include "mov/hdlr_atom.h"

#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

#include <algorithm>
#include <new>

HDLRAtom::HDLRAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::hdlr, position, size, parent),
      type_(mov::atom_id::mhlr),
      sub_type_(mov::atom_id::tmcd),
      manufacturer_(mov::atom_id::appl) {}

std::shared_ptr<MOVAtom> HDLRAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) HDLRAtom(position, size, parent));
}

namespace {

// Takes bytes from `from` up to the first zero or the end of the buffer, so an unterminated name
// still yields its text.
std::string c_string_of(const std::vector<unsigned char>& b, size_t from) {
    auto end = std::find(b.begin() + static_cast<long>(from), b.end(), 0);
    return std::string(b.begin() + static_cast<long>(from), end);
}

}  // namespace

bool HDLRAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // 32 bytes are the header, version/flags and the five 32-bit fields; whatever follows is the
    // name.
    if (size_ < 32) return atom_read_fail(this, "size below 32");
    if (!check_payload(size_ - 32)) return false;
    if (!read_version_and_flags(reader)) return atom_read_fail(this, "truncated");
    type_ = static_cast<int>(read_be32(reader));
    sub_type_ = static_cast<int>(read_be32(reader));
    manufacturer_ = static_cast<int>(read_be32(reader));
    component_flags_ = read_be32(reader);
    component_flags_mask_ = read_be32(reader);
    const size_t n = static_cast<size_t>(size_ - 32);
    name_bytes_.assign(n, 0);
    // Unlike the field reads, the name is read in one call and a short read fails at once.
    if (n && reader->read(name_bytes_.data(), static_cast<unsigned>(n)) != n) return atom_read_fail(this, "truncated");
    from_file_ = true;
    name_.clear();
    if (n == 0) return check_end(reader);
    // For example, n = 10 with count byte 9 fits (1 + 9 <= 10) and is read as a counted string. A
    // count byte of 12 would overrun and falls to the C-string branch.
    if (qt_ && 1u + name_bytes_[0] <= n) {
        // Counted string; zero bytes inside it read as spaces.
        name_.assign(name_bytes_.begin() + 1, name_bytes_.begin() + 1 + name_bytes_[0]);
        std::replace(name_.begin(), name_.end(), '\0', ' ');
    } else {
        // A C string, possibly without its terminator. A QuickTime file whose
        // count byte overruns the atom holds one as well.
        name_ = c_string_of(name_bytes_, 0);
    }
    return check_end(reader);
}

void HDLRAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    write_be32(stream, static_cast<uint32_t>(type_));
    write_be32(stream, static_cast<uint32_t>(sub_type_));
    write_be32(stream, static_cast<uint32_t>(manufacturer_));
    write_be32(stream, component_flags_);
    write_be32(stream, component_flags_mask_);
    // Writing the bytes as read preserves any layout or padding, even if name_ no longer matches
    // them.
    if (from_file_) {
        write_bytes(stream, name_bytes_.data(), name_bytes_.size());
        return;
    }
    // A handler built in memory writes a name only when its size leaves room past the 32 fixed
    // bytes.
    if (size_ < 33) return;
    if (qt_)
        write_counted_string(stream, name_, 0);
    else
        write_c_string(stream, name_);
}
