// PNG images read for insertion.
#include "fuzz_util.h"

#include "image/image_factories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch("in.png");
    fuzz::write(path, data, size);
    // Writes the input as a PNG file and reads its first picture once; the result is unchecked, so
    // only a crash or sanitizer report fails.
    if (auto reader = create_png_reader(path.c_str(), nullptr)) reader->read(0);
    return 0;
}
