// Shared by the MXF tests: the committed fixtures and small readers.
#pragma once

#include "support/test_support.h"

#include "mxf/mxf_info.h"
#include "mxf/mxf_parser.h"

#include <cstring>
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

// The descriptor record the information reads, its colour range (applied
// only, never read back) absent so that an apply leaves the range alone.
inline orvex_mxf_meta read_meta(orvex_media_info& info) {
    orvex_mxf_meta m;
    std::memset(&m, 0, sizeof m);
    m.color_range = orvex_mxf_absent;
    orvex_property p{orvex_prop_mxf_meta, &m};
    EXPECT_EQ(info.get_property(&p), 0);
    return m;
}

inline int apply_meta(orvex_media_info& info, orvex_mxf_meta m) {
    orvex_property p{orvex_prop_mxf_apply, &m};
    return info.set_property(&p);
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
