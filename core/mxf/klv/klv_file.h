// A stdio file read and written as KLV triplets with 64-bit positions.
// Every key and length read is checked against the end of the file.
#pragma once

#include "mxf/klv/ul.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace mxf {

struct KLHeader {
    UL key;
    uint64_t length = 0;
    uint8_t llen = 0;        // bytes of the BER length field (1..9)
    int64_t key_pos = 0;     // file position of the key
    int64_t value_pos() const { return key_pos + 16 + llen; }
    int64_t end_pos() const { return value_pos() + static_cast<int64_t>(length); }
};

class KLVFile {
public:
    KLVFile() = default;
    ~KLVFile();
    KLVFile(const KLVFile&) = delete;
    KLVFile& operator=(const KLVFile&) = delete;

    // Opens for update when writable, else read-only.
    bool open(const char* path, bool writable);
    void close();
    bool is_open() const { return file_ != nullptr; }
    bool writable() const { return writable_; }
    int64_t size() const { return size_; }

    bool seek(int64_t pos);
    int64_t tell() const;

    // Reads a key and its length at the current position. False at the end
    // of the file, on a length of more than 8 bytes, or when the value would
    // run past the end of the file; the position is then unspecified.
    bool read_kl(KLHeader& h);
    // As read_kl, passing over fill items.
    bool read_next_non_fill_kl(KLHeader& h);
    // Reads a KL at pos.
    bool read_kl_at(int64_t pos, KLHeader& h);
    bool skip_value(const KLHeader& h) { return seek(h.end_pos()); }
    // Reads the value of h (bounded by the file) into out.
    bool read_value(const KLHeader& h, std::vector<uint8_t>& out);
    bool read(void* dst, size_t n);

    // Writes n bytes at the current position; false on a short write.
    bool write(const void* src, size_t n);
    bool flush();

private:
    FILE* file_ = nullptr;
    int64_t size_ = 0;
    bool writable_ = false;
};

}  // namespace mxf
