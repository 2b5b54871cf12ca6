// "mov_meta": patch the colour, gamma, field and timecode metadata of a
// QuickTime file in place. This file reads the job's values; the planning
// and the patch itself live in the core.
#include "batch.h"
#include "pipeline/core_facade.h"
#include "pipeline/mov_meta_plan.h"

namespace {

bool read_section(const picojson::value& params, const char* key, MovMetaRequest::Section* s,
                  const picojson::value** value, std::initializer_list<const char*> keys) {
    if (!job::has(params, key)) return true;
    if (!job::object(params, key, value) || !job::known_keys(**value, keys, key)) return false;
    s->given = true;
    if (job::has(**value, "in_file") && !job::boolean(**value, "in_file", &s->in_file)) return false;
    return true;
}

// An optional whole number up to max; -1 stays when it is absent.
bool optional_number(const picojson::value& object, const char* key, int64_t* out, int32_t max) {
    if (!job::has(object, key)) return true;
    int32_t v = 0;
    if (!job::number(object, key, &v, max)) return false;
    *out = v;
    return true;
}

bool read_request(const picojson::value& params, MovMetaRequest* request) {
    if (job::has(params, "headers_to_the_end") &&
        !job::boolean(params, "headers_to_the_end", &request->headers_to_the_end))
        return false;
    const picojson::value *nclc = nullptr, *gama = nullptr, *fiel = nullptr, *timecode = nullptr;
    if (!read_section(params, "nclc", &request->nclc, &nclc, {"in_file", "primaries", "transfer", "matrix"}) ||
        !read_section(params, "gama", &request->gama, &gama, {"in_file", "gamma"}) ||
        !read_section(params, "fiel", &request->fiel, &fiel, {"in_file", "order"}) ||
        !read_section(params, "timecode", &request->timecode, &timecode, {"in_file", "reel", "drop_flag", "tc"}))
        return false;
    // Colour codes are 16-bit fields; field orders 0 to 4.
    if (nclc && (!optional_number(*nclc, "primaries", &request->nclc.primaries, 65535) ||
                 !optional_number(*nclc, "transfer", &request->nclc.transfer, 65535) ||
                 !optional_number(*nclc, "matrix", &request->nclc.matrix, 65535)))
        return false;
    if (gama && job::has(*gama, "gamma")) {
        const picojson::value& g = gama->get("gamma");
        if (!g.is<double>()) {
            job::fail_line(std::string("Invalid value for \"gamma\": ") + kGammaExpected);
            return false;
        }
        request->gama.has_value = true;
        request->gama.value = g.get<double>();
    }
    if (fiel && !optional_number(*fiel, "order", &request->fiel.order, 4)) return false;
    if (timecode) {
        auto& tc = request->timecode;
        const picojson::value* reel = nullptr;
        if (!read_section(*timecode, "reel", &tc.reel, &reel, {"in_file", "reel"})) return false;
        if (reel && job::has(*reel, "reel")) {
            if (!job::string(*reel, "reel", &tc.reel.name)) return false;
            tc.reel.has_name = true;
        }
        if (job::has(*timecode, "drop_flag")) {
            if (!job::boolean(*timecode, "drop_flag", &tc.drop)) return false;
            tc.has_drop = true;
        }
        if (job::has(*timecode, "tc")) {
            if (!job::string(*timecode, "tc", &tc.start)) return false;
            tc.has_start = true;
        }
    }
    return true;
}

}  // namespace

int run_mov_meta(const picojson::value& params) {
    if (!job::known_keys(params, {"video_file", "headers_to_the_end", "nclc", "gama", "fiel", "timecode"}, "params"))
        return -1;
    if (!job::has(params, "video_file")) return job::fail("Video file path was not set");
    std::string path = job::text(params, "video_file");
    MovMetaRequest request;
    if (!read_request(params, &request)) return -1;
    // Opening the file first replays a journal an interrupted write left,
    // so that the line saying so comes before the job's own lines.
    CoreFacade::instance().get_info(path.c_str());
    job::say_restored();
    MovMetaResult result = patch_mov_meta(path, request);
    if (result.ok()) return 0;
    // The fixed line names only the atom; the way out is a job value.
    if (result.cause.empty() && !request.headers_to_the_end && result.message.rfind("Not Enough space to add", 0) == 0)
        result.cause = path + ": no room in front of the media data and \"headers_to_the_end\" is false "
                              "(true moves the movie atom behind the media data)";
    job::fail_line(result.message);
    if (!result.cause.empty()) job::fail_line(result.cause);
    return -1;
}
