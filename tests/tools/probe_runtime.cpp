/*
 * Two probe commands over the core's runtime. prores-header reads one raw ProRes frame from a file
 * and prints its header fields and frame size. threads prints the thread counts the core works
 * with. Each command is registered by a ProbeCommand at static initialisation, and each returns 2
 * on wrong arguments.
 */
#include "probe.h"

#include "pipeline/core_impl.h"
#include "runtime/media_id.h"
#include "runtime/thread_pool.h"

namespace {

int prores_header(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: probe prores-header FILE\n");
        return 2;
    }
    std::vector<unsigned char> frame;
    if (!probe_read_file(args[0], frame)) {
        std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
        return 1;
    }
    int chroma = 0, interlace = 0, matrix = 0;
    prores_stream_info info{};
    // The frame is accepted only if both header readers succeed; if either fails, it is reported
    // as not ProRes and the command exits 1.
    if (!read_frame_info(frame.data(), frame.size(), &chroma, &interlace, &matrix) ||
        !read_pr_info(frame.data(), frame.size(), &info)) {
        std::fprintf(stderr, "not a ProRes frame: %s\n", args[0].c_str());
        return 1;
    }
    std::printf("chroma=%d\ninterlace=%d\nmatrix=%d\n", chroma, interlace, matrix);
    std::printf("interlace_mode=%u\naspect_ratio=%u\nframe_rate=%u\nprimaries=%u\ntransfer=%u\nmatrix_coefficients=%u\n"
                "alpha_info=%u\n",
                info.interlace_mode, info.aspect_ratio, info.frame_rate, info.primaries, info.transfer, info.matrix,
                info.alpha_info);
    std::printf("frame_size=%u\n", prores_frame_size(frame.data(), frame.size()));
    return 0;
}

ProbeCommand reg("prores-header", "FILE  (one raw ProRes frame)", prores_header);

// The threads the core sizes its work by (the CPUs this process may run
// on), and the workers its pool starts with.
int threads(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: probe threads\n");
        return 2;
    }
    auto core = create_core("/dev/null");
    auto* impl = dynamic_cast<CoreImpl*>(core.get());
    // When the core is not a CoreImpl, the pool line prints 0 instead of failing.
    std::printf("usable %u\npool %zu\n", orvex_usable_threads(), impl ? impl->thread_pool()->workers() : size_t(0));
    return 0;
}

ProbeCommand reg_threads("threads", "(`usable N`: threads the core sizes its work by; `pool N`: its pool's workers)",
                         threads);

}  // namespace
