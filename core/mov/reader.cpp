/*
 * Implements file reading over a stdio stream and memory reading over an owned buffer. FileReader
 * opens by path or by descriptor, and open_core measures the length by seeking to the end and
 * back. Any failure there closes the stream, leaving length 0. MemoryReader keeps its position and
 * end flag mutable so that const reads can advance them. The factory functions return an empty
 * pointer if allocation or opening fails.
 */
#include "mov/reader.h"

#include <cstring>
#include <new>
#include <sys/types.h>
#include <unistd.h>

FileReader::~FileReader() { close(); }

void FileReader::close() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    length_ = 0;
}

bool FileReader::open(const char* path) {
    // Reopening releases any earlier stream first, so one reader can be reused.
    close();
    if (!path) return false;
    stream_ = std::fopen(path, "rb");
    return open_core();
}

bool FileReader::open(int descriptor) {
    close();
    if (descriptor < 0) return false;
    // Once fdopen succeeds, the stream owns the descriptor, and close() shuts it through fclose.
    stream_ = fdopen(descriptor, "r");
    return open_core();
}

bool FileReader::open_core() {
    if (!stream_) return false;
    // A stream that cannot seek, such as a pipe, is closed and refused, because its length cannot
    // be measured.
    if (fseeko(stream_, 0, SEEK_END) != 0) {
        close();
        return false;
    }
    off_t end = ftello(stream_);
    // The stream must return to offset 0 after measuring, so that reads start at the beginning.
    if (end < 0 || fseeko(stream_, 0, SEEK_SET) != 0) {
        close();
        return false;
    }
    length_ = static_cast<long long>(end);
    return true;
}

unsigned FileReader::read(void* buffer, unsigned count) const {
    if (!stream_ || count == 0) return 0;
    return static_cast<unsigned>(std::fread(buffer, 1, count, stream_));
}

long long FileReader::position() const {
    if (!stream_) return 0;
    return static_cast<long long>(ftello(stream_));
}

int FileReader::seek(long long offset) const {
    if (!stream_ || offset < 0) return -1;
    return fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0 ? 0 : -1;
}

bool FileReader::eof() const { return !stream_ || std::feof(stream_) != 0; }

unsigned MemoryReader::read(void* buffer, unsigned count) const {
    long long left = length() - pos_;
    // At or past the end nothing is copied. eof is set only when bytes were requested, so a
    // zero-count read leaves it unchanged.
    if (left <= 0) {
        if (count) eof_ = true;
        return 0;
    }
    unsigned n = count;
    // This is a short read: with 3 bytes left and 10 requested, 3 are copied and eof is set.
    if (static_cast<long long>(n) > left) {
        n = static_cast<unsigned>(left);
        eof_ = true;
    }
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

int MemoryReader::seek(long long offset) const {
    if (offset < 0) return -1;
    // Any non-negative offset is accepted, even one beyond the buffer; the next read there returns
    // 0.
    pos_ = offset;
    eof_ = false;
    return 0;
}

std::shared_ptr<Reader> create_file_reader(const char* path) {
    std::shared_ptr<FileReader> r(new (std::nothrow) FileReader);
    if (!r || !r->open(path)) return {};
    return r;
}

std::shared_ptr<Reader> create_file_reader(int descriptor) {
    std::shared_ptr<FileReader> r(new (std::nothrow) FileReader);
    if (!r || !r->open(descriptor)) return {};
    return r;
}
