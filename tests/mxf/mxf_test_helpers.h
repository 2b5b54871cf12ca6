// Shared by the MXF tests: the committed fixtures and small readers.
#pragma once

#include "support/test_support.h"

#include "mxf/mxf_info.h"
#include "mxf/mxf_parser.h"

#include <string>
#include <vector>

namespace mxftest {

inline const std::vector<std::string>& all_fixtures() {
    static const std::vector<std::string> names = {
        "mxf_prores_op1a.mxf",  "mxf_prores_2pcm_tc.mxf", "mxf_prores_df.mxf",     "mxf_dnxhd_op1a.mxf",
        "mxf_dnxhr_op1a.mxf",   "mxf_dnxhr_opatom.mxf",   "mxf_prores_opatom.mxf", "mxf_prores_long.mxf",
        "mxf_prores_pipe.mxf",
    };
    return names;
}

inline std::shared_ptr<MXFInfo> open_info(const std::string& path) {
    return std::static_pointer_cast<MXFInfo>(create_mxf_info(path.c_str(), nullptr));
}

// Every sample a reader gives until its end, concatenated.
inline std::vector<unsigned char> read_all(orvex_reader& r, unsigned int* count = nullptr) {
    std::vector<unsigned char> out;
    unsigned int n = 0;
    while (auto s = r.read(0)) {
        out.insert(out.end(), s->data(0), s->data(0) + s->size(0));
        ++n;
    }
    if (count) *count = n;
    return out;
}

// Raw packets of one stream as ffmpeg demuxes them.
inline std::vector<unsigned char> ffmpeg_packets(const std::string& path, const std::string& map,
                                                 const std::string& dir) {
    const std::string out = dir + "/packets.bin";
    testsupport::run("ffmpeg -nostdin -v error -y -i " + testsupport::shell_quote(path) + " -map " + map +
                         " -c copy -f data " + testsupport::shell_quote(out),
                     60);
    return testsupport::read_file(out);
}

}  // namespace mxftest
