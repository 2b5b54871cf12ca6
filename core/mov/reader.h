// Byte sources for the atom tree: an abstract reader, its file form and an
// in-memory form (handy for building trees from bytes in tests and tools).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

class Reader {
public:
    virtual ~Reader() = default;
    // Bytes delivered; fewer than count at the end of the data.
    virtual unsigned read(void* buffer, unsigned count) const = 0;
    virtual long long position() const = 0;
    virtual long long length() const = 0;
    // Absolute offset; past the end is allowed. 0 on success.
    virtual int seek(long long offset) const = 0;
    // Set by a read that hit the end, cleared by a seek.
    virtual bool eof() const = 0;
};

class FileReader : public Reader {
public:
    FileReader() = default;
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open(const char* path);
    bool open(int descriptor);
    // Measures the length of an attached stream.
    bool open_core();

    unsigned read(void* buffer, unsigned count) const override;
    long long position() const override;
    long long length() const override { return length_; }
    int seek(long long offset) const override;
    bool eof() const override;

private:
    void close();

    FILE* stream_ = nullptr;
    long long length_ = 0;
};

// Reads from a byte buffer it owns.
class MemoryReader : public Reader {
public:
    explicit MemoryReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    unsigned read(void* buffer, unsigned count) const override;
    long long position() const override { return pos_; }
    long long length() const override { return static_cast<long long>(bytes_.size()); }
    int seek(long long offset) const override;
    bool eof() const override { return eof_; }

private:
    std::vector<unsigned char> bytes_;
    mutable long long pos_ = 0;
    mutable bool eof_ = false;
};

std::shared_ptr<Reader> create_file_reader(const char* path);
std::shared_ptr<Reader> create_file_reader(int descriptor);
