/*
 * Wraps a stdio `FILE` with `fseeko` and `ftello` for 64-bit positions, caching the file size at
 * open and raising it when writes extend the file. `read_kl` decodes a 16-byte key and a BER
 * length, and rejects lengths whose value would pass the cached size. The other readers are built
 * from `seek`, `read` and `read_kl`.
 */
#include "mxf/klv/klv_file.h"

#include "mxf/klv/ber.h"

#include <sys/types.h>

namespace mxf {

KLVFile::~KLVFile() { close(); }

bool KLVFile::open(const char* path, bool writable) {
    close();
    if (!path) return false;
    file_ = std::fopen(path, writable ? "rb+" : "rb");
    if (!file_) return false;
    writable_ = writable;
    // The size is measured by seeking to the end, and the position is then returned to the start.
    if (fseeko(file_, 0, SEEK_END) != 0) {
        close();
        return false;
    }
    size_ = ftello(file_);
    if (size_ < 0 || fseeko(file_, 0, SEEK_SET) != 0) {
        close();
        return false;
    }
    return true;
}

void KLVFile::close() {
    // Resetting every field lets `open` and the destructor call this on a file in any state.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    writable_ = false;
}

bool KLVFile::seek(int64_t pos) {
    // Negative positions are rejected before the cast to `off_t`.
    if (!file_ || pos < 0) return false;
    return fseeko(file_, static_cast<off_t>(pos), SEEK_SET) == 0;
}

int64_t KLVFile::tell() const { return file_ ? static_cast<int64_t>(ftello(file_)) : -1; }

bool KLVFile::read(void* dst, size_t n) { return file_ && std::fread(dst, 1, n, file_) == n; }

bool KLVFile::read_kl(KLHeader& h) {
    if (!file_) return false;
    h.key_pos = tell();
    // At least 17 bytes must remain: the 16-byte key and one length byte.
    if (h.key_pos < 0 || h.key_pos + 17 > size_) return false;
    if (!read(h.key.b, 16)) return false;
    uint8_t buf[9];
    if (!read(buf, 1)) return false;
    size_t avail = 1;
    // In the long form, the low seven bits count the length bytes that follow. More than 8 cannot
    // fit a 64-bit length.
    if (buf[0] >= 0x80) {
        const unsigned count = buf[0] & 0x7F;
        if (count > 8) return false;
        if (count && !read(buf + 1, count)) return false;
        avail += count;
    }
    if (!ber_decode(buf, avail, h.length, h.llen)) return false;
    // The value must lie within the file.
    const int64_t value_pos = h.key_pos + 16 + h.llen;
    // Comparing against the remaining bytes, rather than adding `length` to the position, keeps a
    // huge length from overflowing.
    if (h.length > static_cast<uint64_t>(size_ - value_pos)) return false;
    return true;
}

bool KLVFile::read_next_non_fill_kl(KLHeader& h) {
    while (read_kl(h)) {
        if (!is_fill(h.key)) return true;
        // A fill value that cannot be passed over ends the search.
        if (!skip_value(h)) return false;
    }
    return false;
}

bool KLVFile::read_kl_at(int64_t pos, KLHeader& h) { return seek(pos) && read_kl(h); }

bool KLVFile::read_value(const KLHeader& h, std::vector<uint8_t>& out) {
    // The end is checked again because `h` need not come from this file's `read_kl`.
    if (h.end_pos() > size_ || !seek(h.value_pos())) return false;
    out.resize(static_cast<size_t>(h.length));
    return h.length == 0 || read(out.data(), out.size());
}

bool KLVFile::write(const void* src, size_t n) {
    if (!file_ || !writable_) return false;
    if (n == 0) return true;
    if (std::fwrite(src, 1, n, file_) != n) return false;
    const int64_t end = tell();
    // Writing past the cached end raises `size_`, so later bounds checks allow the new bytes.
    if (end > size_) size_ = end;
    return true;
}

bool KLVFile::flush() { return file_ && std::fflush(file_) == 0; }

}  // namespace mxf
