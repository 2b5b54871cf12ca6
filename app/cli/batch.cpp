#include "batch.h"

#include "pipeline/file_cause.h"
#include "runtime/file_transaction.h"
#include "runtime/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <iostream>
#include <map>

namespace {

const std::map<std::string, Processor>& processors() {
    static const std::map<std::string, Processor> table = {
        {"f2f", run_f2f},
        {"frame", run_frame},
        {"mov_meta", run_mov_meta},
    };
    return table;
}

// A job is a few lines: no more than this is read of the argument's file,
// so a media file given by mistake is refused at once instead of being
// read whole into memory.
constexpr std::streamsize kJobFileLimit = 16 << 20;
// The parser quotes the rest of the offending line; keep the message short.
constexpr size_t kErrorLineLimit = 200;

std::string one_line(std::string s) {
    for (char& c : s) {
        if (c == '\n' || c == '\r') c = ' ';
        // Bytes the parser quotes from a damaged file stay off the terminal.
        else if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.size() > kErrorLineLimit) s.resize(kErrorLineLimit);
    return s;
}

}  // namespace

namespace {

// Deeper nesting than any job needs is refused before the parser, which
// recurses once per level, could exhaust the stack.
constexpr int kDepthLimit = 64;

bool too_deep(const std::string& text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kDepthLimit) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

// A NUL inside a text would cut a path short where the system reads it, so
// that another file than the one named would be patched.
bool holds_nul(const picojson::value& v) {
    if (v.is<std::string>()) return v.get<std::string>().find('\0') != std::string::npos;
    if (v.is<picojson::array>()) {
        for (const auto& item : v.get<picojson::array>())
            if (holds_nul(item)) return true;
    } else if (v.is<picojson::object>()) {
        for (const auto& member : v.get<picojson::object>())
            if (member.first.find('\0') != std::string::npos || holds_nul(member.second)) return true;
    }
    return false;
}

size_t skip_space(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

// Text that can only be meant as a job written on the command line.
bool looks_like_json(const std::string& text) {
    size_t at = skip_space(text, 0);
    return at == text.size() || text[at] == '{' || text[at] == '[';
}

std::string errno_reason(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case EISDIR: return "is a directory";
    default: return std::strerror(error);
    }
}

// Reads the job file, or says why it cannot; false with *error set when it
// cannot be used as a job.
bool read_job_file(const std::string& path, std::string* text, std::string* error) {
    struct stat st;
    // Not a file: the argument may be the job's text itself.
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        *error = "Cannot read job file: " + path + ": is a directory";
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "Cannot read job file: " + path + ": " + errno_reason(errno ? errno : EACCES);
        return true;
    }
    text->resize(size_t(kJobFileLimit));
    in.read(&(*text)[0], kJobFileLimit);
    text->resize(size_t(in.gcount()));
    // A byte-order mark some editors write is not part of the job.
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
    // A clip or a device named by mistake: say so instead of quoting its
    // bytes as a syntax error.
    if (text->find('\0') != std::string::npos || !looks_like_json(*text) || text->empty())
        *error = "Cannot read job file: " + path + ": not a JSON job";
    return true;
}

int line_of(const std::string& text, size_t at) {
    return 1 + int(std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

}  // namespace

picojson::value load_json(const std::string& argument, std::string* error) {
    std::string text, failure;
    auto fail = [&](const std::string& line) {
        if (error) *error = line;
        return picojson::value();
    };
    if (!read_job_file(argument, &text, &failure)) {
        const int error_number = errno;
        if (!looks_like_json(argument))
            return fail("Cannot read job file: " + argument + ": " + errno_reason(error_number));
        text = argument;
    }
    if (!failure.empty()) return fail(failure);
    if (too_deep(text))
        return fail("Invalid job: nested deeper than " + std::to_string(kDepthLimit) + " levels");
    picojson::value value;
    std::string err;
    std::string::const_iterator end;
    try {
        end = picojson::parse(value, text.cbegin(), text.cend(), &err);
    } catch (const std::exception&) {
        // The parser refuses a number beyond the range of a double by
        // throwing.
        return fail("Invalid job: a number is beyond the range of a double");
    }
    // Never run a job on what was read before the error.
    if (!err.empty()) return fail("Invalid job: " + one_line(err));
    size_t rest = skip_space(text, size_t(end - text.cbegin()));
    if (rest != text.size())
        return fail("Invalid job: text after the JSON value at line " + std::to_string(line_of(text, rest)));
    if (holds_nul(value)) return fail("Invalid job: a text holds a NUL character");
    return value;
}

namespace {

// Ctrl-C or SIGTERM that the job stopped on before it changed a file: its
// own lines (frames that failed, a write that failed) are the stop's
// consequences, so this line stands for them. The exit status is the
// shell's for a process ended by the signal.
constexpr const char* kInterrupted = "Interrupted: the video file was not changed";

bool stopped_by_signal() { return orvex_interrupt::received() != 0 && !orvex_interrupt::changed(); }

int say_interrupted() {
    std::printf("%s\n", kInterrupted);
    std::fflush(stdout);
    return 128 + orvex_interrupt::received();
}

}  // namespace

int process_cli(const char* argument) {
    std::string error;
    picojson::value root = load_json(argument ? argument : "", &error);
    if (!error.empty()) return job::fail(error);
    if (!root.is<picojson::object>()) return job::fail("Invalid job: not a JSON object");
    // A misspelt member ("processer", "parms") is named after the line its
    // absence gives; any other is refused by name before the job runs.
    std::string unknown;
    for (const auto& member : root.get<picojson::object>())
        if (unknown.empty() && member.first != "processor" && member.first != "params")
            unknown = "Unknown key \"" + member.first + "\" in the job";
    if (!job::has(root, "processor")) return job::fail("Invalid Processor", unknown);
    auto it = processors().find(root.get("processor").to_str());
    if (it == processors().end()) return job::fail("Invalid Processor", unknown);
    if (!job::has(root, "params")) return job::fail("Invalid Params", unknown);
    const picojson::value& params = root.get("params");
    if (!params.is<picojson::object>()) return job::fail("Invalid Params", unknown);
    if (!unknown.empty()) return job::fail(unknown);
    if (stopped_by_signal()) return say_interrupted();
    const int result = it->second(params);
    // A file restored on an open after the job's start is still said, and
    // a kept journal that a reader met.
    for (const std::string& line : orvex_io::take_recovery_notes()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // A job whose change was committed before the signal came has finished
    // and reports as usual.
    if (stopped_by_signal()) return say_interrupted();
    return result;
}

int ProgressFilter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return 0;
    ++frames_;
    if (span_ == 0) return 0;
    // A frame outside the run (a writer passing on more than it was asked
    // for) never shows more than the whole.
    uint32_t d = std::min(sample->frame() - start_, span_);
    uint64_t value = uint64_t(d) * 100u / span_;
    std::printf("\rProgress: %i", int(uint32_t(value)));
    std::fflush(stdout);
    printed_ = true;
    return 0;
}

int ProgressFilter::flush(int code) {
    if (code == orvex_error_code::write_failed) write_failed_ = true;
    // The progress line ends, so that what follows starts on its own line.
    if (printed_) {
        printed_ = false;
        std::printf("\n");
        std::fflush(stdout);
    }
    event_.set();
    return 0;
}

namespace job {

void fail_line(const std::string& message) {
    if (stopped_by_signal()) return;
    std::cout << message << std::endl;
}

int fail(const std::string& message) {
    fail_line(message);
    return -1;
}

int fail(const std::string& message, const std::string& cause) {
    fail_line(message);
    if (!cause.empty()) fail_line(cause);
    return -1;
}

bool has(const picojson::value& object, const char* key) {
    return object.is<picojson::object>() && object.contains(key);
}

bool number(const picojson::value& object, const char* key, int32_t* out, int32_t max, int32_t min) {
    const picojson::value& v = object.get(key);
    if (!v.is<double>() || !(v.get<double>() >= double(min)) || v.get<double>() > double(max)) {
        fail_line(std::string("Invalid value for \"") + key + "\": a number from " + std::to_string(min) + " to " +
                  std::to_string(max) + " is expected");
        return false;
    }
    // Frames, codes and points are counts: 1.7 is a typing error, not 1.
    if (v.get<double>() != std::floor(v.get<double>())) {
        fail_line(std::string("Invalid value for \"") + key + "\": a whole number is expected");
        return false;
    }
    *out = int32_t(v.get<double>());
    return true;
}

bool frame_count(const picojson::value& object, const char* key, int32_t* out) {
    const picojson::value& v = object.get(key);
    if (v.is<double>() && v.get<double>() == 0.0) {
        fail_line(std::string("Invalid value for \"") + key + "\": at least one frame is expected");
        return false;
    }
    return number(object, key, out, INT32_MAX, 1);
}

bool rectangle_size(const picojson::value& rect, const char* where, const char* key, int32_t* out) {
    const picojson::value& v = rect.get(key);
    if (v.is<double>() && v.get<double>() == 0.0) {
        // Outside or not, a rectangle without area would change nothing.
        fail_line(std::string("Invalid value for \"") + where + "\": the rectangle is empty (\"" + key + "\" is 0)");
        return false;
    }
    return number(rect, key, out, INT32_MAX, 1);
}

void say_restored() {
    for (const std::string& line : orvex_io::take_restored_notes()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool boolean(const picojson::value& object, const char* key, bool* out) {
    const picojson::value& v = object.get(key);
    if (!v.is<bool>()) {
        fail_line(std::string("Invalid value for \"") + key + "\": true or false is expected");
        return false;
    }
    *out = v.get<bool>();
    return true;
}

bool string(const picojson::value& object, const char* key, std::string* out) {
    const picojson::value& v = object.get(key);
    if (!v.is<std::string>()) {
        fail_line(std::string("Invalid value for \"") + key + "\": a text is expected");
        return false;
    }
    *out = v.get<std::string>();
    return true;
}

bool object(const picojson::value& parent, const char* key, const picojson::value** out) {
    const picojson::value& v = parent.get(key);
    if (!v.is<picojson::object>()) {
        fail_line(std::string("Invalid value for \"") + key + "\": an object is expected");
        return false;
    }
    *out = &v;
    return true;
}

bool known_keys(const picojson::value& object, std::initializer_list<const char*> keys, const char* where) {
    if (!object.is<picojson::object>()) return true;
    for (const auto& member : object.get<picojson::object>()) {
        bool known = false;
        for (const char* k : keys) known = known || member.first == k;
        if (!known) {
            fail_line("Unknown key \"" + member.first + "\" in \"" + where + "\"");
            return false;
        }
    }
    return true;
}

std::string not_writable(const orvex_io::WriteLock& lock, const std::string& path) {
    if (lock.status() == orvex_error_code::in_use) return result_cause(path, orvex_error_code::in_use);
    if (orvex_io::recover(path) >= 0) return std::string();
    // Said here, once, instead of after the job.
    const std::vector<std::string> said = orvex_io::take_recovery_notes();
    return said.empty() ? result_cause(path, orvex_error_code::journal_kept) : said.back();
}

std::string truncated(orvex_media_info* info) {
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    if (!info || info->get_property(&p) != 0 || !state.truncated) return std::string();
    return state.reason;
}

std::string text(const picojson::value& object, const char* key) { return object.get(key).to_str(); }

}  // namespace job
