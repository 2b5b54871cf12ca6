/*
 * Collects each log line in one heap buffer under a mutex. The write overloads append pieces of
 * text, and only a call with a nonzero newline ends the line, writes it to the file and empties
 * the buffer, so several calls with newline 0 build one line.
 */
#include "logger.h"

#include <cstdlib>
#include <cstring>

const char* const logger_level_str[3] = {"DEBUG", "WARNING", "ERROR"};

Logger::Logger(const char* path) {
    // A failed allocation leaves buffer_ null; every write then does nothing.
    buffer_ = static_cast<char*>(std::calloc(kBufferSize, 1));
    if (path) file_ = std::fopen(path, "wb");
}

Logger::~Logger() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
}

void Logger::append(const char* text, size_t n) {
    if (!buffer_) return;
    // Two bytes stay free for the line feed and the zero byte.
    size_t room = kBufferSize - 2 - length_;
    // Text past the room is cut off, so a line holds at most 131070 text bytes however many pieces
    // it gets.
    if (n > room) n = room;
    std::memcpy(buffer_ + length_, text, n);
    length_ += static_cast<unsigned int>(n);
}

void Logger::end_line_locked(int newline) {
    if (!newline || !buffer_) return;
    buffer_[length_] = '\n';
    buffer_[length_ + 1] = '\0';
    length_ += 1;
    if (file_) {
        // length_ + 1 bytes also take the zero byte after the line feed.
        std::fwrite(buffer_, 1, length_ + 1, file_);
        std::fflush(file_);
    }
    // Without a file the line is dropped, so text never piles up.
    length_ = 0;
}

void Logger::write(const char* text, int newline) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text) append(text, std::strlen(text));
    end_line_locked(newline);
}

void Logger::write(long long value, int newline) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%lld", value);
    std::lock_guard<std::mutex> lock(mutex_);
    append(text, n > 0 ? size_t(n) : 0);
    end_line_locked(newline);
}

void Logger::write(const char* text, int level, int newline) {
    // A level outside 0..2 prints as DEBUG; the line reads "WARNING: text" for level 1.
    const char* name = (level >= 0 && level <= 2) ? logger_level_str[level] : "DEBUG";
    std::lock_guard<std::mutex> lock(mutex_);
    append(name, std::strlen(name));
    append(": ", 2);
    if (text) append(text, std::strlen(text));
    end_line_locked(newline);
}
