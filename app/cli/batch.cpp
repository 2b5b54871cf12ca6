#include "batch.h"

#include <cstdio>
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
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.size() > kErrorLineLimit) s.resize(kErrorLineLimit);
    return s;
}

}  // namespace

picojson::value load_json(const std::string& argument, std::string* error) {
    std::string text;
    std::ifstream in(argument, std::ios::binary);
    if (in) {
        text.resize(size_t(kJobFileLimit));
        in.read(&text[0], kJobFileLimit);
        text.resize(size_t(in.gcount()));
    } else {
        text = argument;
    }
    picojson::value value;
    std::string err;
    picojson::parse(value, text.begin(), text.end(), &err);
    if (!err.empty()) {
        // Never run a job on what was read before the error.
        if (error) *error = one_line(err);
        return picojson::value();
    }
    return value;
}

int process_cli(const char* argument) {
    std::string error;
    picojson::value root = load_json(argument ? argument : "", &error);
    if (!error.empty()) return job::fail("Invalid job: " + error);
    if (!root.is<picojson::object>()) return job::fail("Invalid job: not a JSON object");
    if (!job::has(root, "processor")) return job::fail("Invalid Processor");
    auto it = processors().find(root.get("processor").to_str());
    if (it == processors().end()) return job::fail("Invalid Processor");
    if (!job::has(root, "params")) return job::fail("Invalid Params");
    const picojson::value& params = root.get("params");
    if (!params.is<picojson::object>()) return job::fail("Invalid Params");
    return it->second(params);
}

int ProgressFilter::process(std::shared_ptr<orvex_sample> sample) {
    if (!sample) return 0;
    ++frames_;
    if (span_ == 0) return 0;
    uint32_t d = sample->frame() - start_;
    uint64_t value = uint64_t(d) * 100u / span_;
    std::printf("\rProgress: %i", int(uint32_t(value)));
    std::fflush(stdout);
    return 0;
}

int ProgressFilter::flush(int code) {
    if (code == orvex_error_code::write_failed) write_failed_ = true;
    event_.set();
    return 0;
}

namespace job {

void fail_line(const std::string& message) { std::cout << message << std::endl; }

int fail(const std::string& message) {
    fail_line(message);
    return -1;
}

bool has(const picojson::value& object, const char* key) {
    return object.is<picojson::object>() && object.contains(key);
}

bool number(const picojson::value& object, const char* key, int32_t* out) {
    const picojson::value& v = object.get(key);
    if (!v.is<double>() || !(v.get<double>() >= 0.0) || v.get<double>() >= 2147483648.0) {
        fail_line(std::string("Invalid value for \"") + key + "\": a number from 0 to 2147483647 is expected");
        return false;
    }
    *out = int32_t(v.get<double>());
    return true;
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

bool object(const picojson::value& parent, const char* key, const picojson::value** out) {
    const picojson::value& v = parent.get(key);
    if (!v.is<picojson::object>()) {
        fail_line(std::string("Invalid value for \"") + key + "\": an object is expected");
        return false;
    }
    *out = &v;
    return true;
}

std::string text(const picojson::value& object, const char* key) { return object.get(key).to_str(); }

}  // namespace job
