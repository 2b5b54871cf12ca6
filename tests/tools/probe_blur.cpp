// probe blur: the region blur run through the core as the interface runs
// it; prints how many frames were written.
#include "probe.h"

#include "pipeline/core_facade.h"
#include "pipeline/file_cause.h"
#include "runtime/job_listener.h"
#include "runtime/thread_pool.h"

#include <cstdlib>
#include <cstdio>

namespace {

bool number(const std::string& text, unsigned int* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || v > 0xFFFFFFFFull) return false;
    *out = unsigned(v);
    return true;
}

// Runs one blur job over frames [first, end) of `path` with the given
// rectangles; prints the frames written, and on failure the count line
// (`blur_each` adds the first frame's cause, `blur` the completion code).
int run_blur(const std::string& path, unsigned int first, unsigned int end,
             const std::vector<rect_of_interest>& regions, bool each) {
    CoreFacade& core = CoreFacade::instance();
    auto info = core.get_info(path.c_str());
    if (!info) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    JobListener listener;
    orvex_frame_tally_value tally{0, 0};
    {
        auto editor = core.get_editor(path.c_str(), info.get(), &listener);
        if (!editor) {
            std::fprintf(stderr, each ? "no region editor for %s\n" : "no region editor for %s (see log.txt)\n",
                         path.c_str());
            const std::string cause = write_failure_cause(path);
            if (!each && !cause.empty()) std::fprintf(stderr, "%s\n", cause.c_str());
            return 1;
        }
        editor->set_in_point(first, 0);
        editor->set_out_point(end, 0);
        for (rect_of_interest region : regions) {
            orvex_property p{orvex_prop_region, &region};
            editor->set_property(&p);
        }
        editor->start();
        listener.done.wait(0xFFFFFFFFu, 0);
        tally = get_frame_tally(editor.get());
    }
    std::printf("%u\n", listener.frames.load());
    if (listener.code != 1) {
        if (each)
            std::fprintf(stderr, "%u of %u frames failed\n%s\n", tally.expected - tally.written, tally.expected,
                         tally.cause);
        else
            std::fprintf(stderr, "%u of %u frames failed (completion %d)\n", tally.expected - tally.written,
                         tally.expected, listener.code.load());
        return 1;
    }
    return 0;
}

int blur(const std::vector<std::string>& args) {
    unsigned int v[6];
    bool ok = args.size() == 7;
    for (size_t i = 0; ok && i < 6; ++i) ok = number(args[i + 1], &v[i]);
    if (!ok) {
        std::fprintf(stderr, "usage: probe blur FILE FIRST LAST X Y W H\n");
        return 2;
    }
    return run_blur(args[0], v[0], v[1] + 1, {rect_of_interest{v[0], v[1], v[2], v[3], v[4], v[5], 0}}, false);
}

// One job that blurs a w x h rectangle at a place of its own in each of
// the frames FIRST, FIRST + 1, ...
int blur_each(const std::vector<std::string>& args) {
    std::vector<unsigned int> v(args.size() > 1 ? args.size() - 1 : 0);
    bool ok = args.size() >= 6 && args.size() % 2 == 0;
    for (size_t i = 0; ok && i < v.size(); ++i) ok = number(args[i + 1], &v[i]);
    if (!ok) {
        std::fprintf(stderr, "usage: probe blur-each FILE FIRST W H X Y [X Y ...]\n");
        return 2;
    }
    const unsigned int first = v[0], w = v[1], h = v[2];
    const unsigned int count = unsigned((v.size() - 3) / 2);
    std::vector<rect_of_interest> regions;
    for (unsigned int i = 0; i < count; ++i)
        regions.push_back(rect_of_interest{first + i, first + i, v[3 + 2 * i], v[4 + 2 * i], w, h, 0});
    return run_blur(args[0], first, first + count, regions, true);
}

ProbeCommand reg_blur_each("blur-each", "FILE FIRST W H X Y [X Y ...]  (a blur per frame in one job)", blur_each);

ProbeCommand reg_blur("blur", "FILE FIRST LAST X Y W H  (region blur through the core; frames written)", blur);

}  // namespace
