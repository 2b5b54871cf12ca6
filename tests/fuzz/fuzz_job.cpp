// JSON batch jobs, loaded and run on scratch copies of small fixtures in a
// scratch directory. Inputs naming anything outside it (a '/' or '\') are
// skipped, so no job can reach another file.
#include "fuzz_util.h"

#include "cli/batch.h"

#include <cstring>
#include <sys/stat.h>

namespace {

const char* const kMedia[] = {"prores_lt_faststart.mov", "prores_hq_moov_end.mov", "dnxhr_lb.mov", "mxf_dnxhr_op1a.mxf"};
std::vector<std::vector<unsigned char>> originals;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = fuzz::scratch("job");
    ::mkdir(dir.c_str(), 0755);
    for (const char* name : kMedia) originals.push_back(fuzz::read(std::string(CLIPMEND_FIXTURES) + "/" + name));
    if (::chdir(dir.c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || std::memchr(data, '/', size) || std::memchr(data, '\\', size)) return 0;
    for (size_t i = 0; i < originals.size(); ++i) fuzz::write(kMedia[i], originals[i].data(), originals[i].size());
    const std::string text(reinterpret_cast<const char*>(data), size);
    process_cli(text.c_str());
    return 0;
}
