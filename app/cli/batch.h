// The batch mode: one JSON job, run through the core, reported on
// standard output.
#pragma once

#include "runtime/end_filter.h"
#include "runtime/file_transaction.h"
#include "runtime/orvex.h"
#include "runtime/thread_pool.h"

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

// Parses the argument as a job file or, when no such file opens, as JSON
// text. On a syntax error the result is null and error holds one line.
picojson::value load_json(const std::string& argument, std::string* error = nullptr);
// Ctrl-C and SIGTERM stop the job only once the caller has installed
// orvex_interrupt's handlers (the program does; an in-process caller keeps
// its own).
int process_cli(const char* argument);

using Processor = int (*)(const picojson::value& params);
int run_f2f(const picojson::value& params);
int run_frame(const picojson::value& params);
int run_mov_meta(const picojson::value& params);

// The batch mode's progress sink: prints "\rProgress: N" for each frame
// and releases the waiting batch thread on flush.
class ProgressFilter final : public EndFilter {
public:
    ProgressFilter(uint32_t start, uint32_t span) : start_(start), span_(span) {}
    const char* name() override { return "CLI Progress"; }
    int process(std::shared_ptr<orvex_sample> sample) override;
    int flush(int code) override;
    // Blocks until the job has flushed the sink.
    void wait() { event_.wait(0xFFFFFFFFu, 0); }
    // Frames the job reported done (its writer passes on only those it
    // stored); read after wait().
    uint32_t frames() const { return frames_; }
    // True when the job's writer reported that its bytes did not all reach
    // the file (it passes the write-failed code on instead of completion).
    bool write_failed() const { return write_failed_.load(); }

private:
    Event event_{0};
    uint32_t start_;
    uint32_t span_;
    uint32_t frames_ = 0;
    bool printed_ = false;
    std::atomic<bool> write_failed_{false};
};

// Job values, each check printing its own line on failure.
namespace job {

void fail_line(const std::string& message);
// Prints the failure line and answers -1, what a failed job returns.
int fail(const std::string& message);
// The same with a second line naming the path and the cause, where the
// fixed message stands for many causes (no second line when it is empty).
int fail(const std::string& message, const std::string& cause);
bool has(const picojson::value& object, const char* key);
// A member that must be a whole JSON number within min..max; the message
// says that range.
bool number(const picojson::value& object, const char* key, int32_t* out, int32_t max = INT32_MAX,
            int32_t min = 0);
// A number of frames: a whole number from 1.
bool frame_count(const picojson::value& object, const char* key, int32_t* out);
// A rectangle's "width" or "height": a whole number, 0 refused as empty.
bool rectangle_size(const picojson::value& rect, const char* where, const char* key, int32_t* out);
// Prints the lines of files restored from an interrupted write since the
// last call: before a job's progress, so the user reads them first.
void say_restored();
// A member that must be a JSON boolean.
bool boolean(const picojson::value& object, const char* key, bool* out);
// A member that must be a JSON string.
bool string(const picojson::value& object, const char* key, std::string* out);
// A member that must be a JSON object.
bool object(const picojson::value& parent, const char* key, const picojson::value** out);
std::string text(const picojson::value& object, const char* key);
// Refuses a member other than the listed ones, naming it: a misspelt key
// would otherwise be ignored and its value silently not applied.
bool known_keys(const picojson::value& object, std::initializer_list<const char*> keys, const char* where);
// Why a job may not write the file now, as the line that follows its fixed
// one: another process holds `lock`, or a journal beside the file is kept
// (damaged, of another file, or it could not be applied). Empty when the
// file may be written; a leftover journal is replayed first.
std::string not_writable(const orvex_io::WriteLock& lock, const std::string& path);
// The line naming the file and saying it is truncated, or empty when the
// media information's file may be written.
std::string truncated(orvex_media_info* info);

}  // namespace job
