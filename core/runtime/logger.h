// The log file: each line is its text, 0x0A and 0x00.
#pragma once

#include "orvex.h"

#include <cstdio>
#include <mutex>

class Logger final : public orvex_logger {
public:
    // Size of the one line buffer; two of its bytes go to the line feed and zero byte.
    static constexpr unsigned int kBufferSize = 131072;

    explicit Logger(const char* path);
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void write(const char* text, int newline) override;
    void write(long long value, int newline) override;
    void write(const char* text, int level, int newline) override;

private:
    void append(const char* text, size_t n);
    // Caller must hold mutex_.
    void end_line_locked(int newline);

    // Null when allocation failed.
    char* buffer_;
    // Bytes of the unfinished line; append keeps it at most kBufferSize - 2.
    unsigned int length_ = 0;
    FILE* file_ = nullptr;
    // Guards buffer_ and length_ across concurrent writes.
    std::mutex mutex_;
};

extern const char* const logger_level_str[3];
