// What the PNG export's compression settings cost and give: one 1080p
// 16-bit RGB picture (a grainy testsrc2 frame coded as ProRes HQ by ffmpeg
// and decoded by it to rgb48le, made on first use) compressed by libpng
// with each row filter, zlib level and strategy below; the time per
// picture and its size (bytes_per_picture) side by side. The PNG writer's
// choice is the row marked "writer".
//
// Environment (optional): PNG_BENCH_DIR, where the picture is kept
// (default /tmp/clipmend_png_bench); PNG_BENCH_NOISE, the grain's strength
// (ffmpeg's noise filter, default 12; 0 for the clean test pattern).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr unsigned kWidth = 1920, kHeight = 1080;

const std::vector<unsigned char>& picture() {
    static const std::vector<unsigned char> rgb = [] {
        const char* env = std::getenv("PNG_BENCH_DIR");
        const std::string dir = env ? env : "/tmp/clipmend_png_bench";
        const char* noise_env = std::getenv("PNG_BENCH_NOISE");
        const std::string noise = noise_env ? std::to_string(std::atoi(noise_env)) : "12";
        const std::string path = dir + "/grain" + noise + "_1080.rgb48le";
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || st.st_size != off_t(kWidth) * kHeight * 6) {
            const std::string cmd =
                "mkdir -p '" + dir +
                "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080 -vf noise=alls=" + noise +
                ":allf=t -frames:v 1 -c:v prores -profile:v 3 -f mov '" + dir + "/grain.mov' && ffmpeg -nostdin -v error -y -i '" +
                dir + "/grain.mov' -pix_fmt rgb48le -f rawvideo '" + path + "'";
            if (std::system(cmd.c_str()) != 0) return std::vector<unsigned char>();
        }
        std::vector<unsigned char> bytes(size_t(kWidth) * kHeight * 6);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return std::vector<unsigned char>();
        const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        if (got != bytes.size()) bytes.clear();
        return bytes;
    }();
    return rgb;
}

void grow(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void no_flush(png_structp) {}

// Arguments: row filter (libpng's PNG_FILTER_* mask), zlib level, zlib
// strategy.
void BM_Compress(benchmark::State& state) {
    const auto& rgb = picture();
    if (rgb.empty()) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    std::vector<unsigned char> out;
    for (auto _ : state) {
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_write_fn(png, &out, grow, no_flush);
        png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (state.range(0) >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, int(state.range(0)));
        if (state.range(1) >= 0) png_set_compression_level(png, int(state.range(1)));
        if (state.range(2) >= 0) png_set_compression_strategy(png, int(state.range(2)));
        png_write_info(png, info);
        png_set_swap(png);
        for (unsigned r = 0; r < kHeight; ++r)
            png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(r) * kWidth * 6));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }
    state.counters["bytes_per_picture"] = double(out.size());
}

// -1: libpng's default (all filters chosen per row, level 6, Z_FILTERED).
BENCHMARK(BM_Compress)
    ->ArgNames({"filter", "level", "strategy"})
    ->Args({-1, -1, -1})
    ->Args({PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_SUB, 1, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_UP, 1, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_PAETH, 1, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_SUB, 1, Z_RLE})  // writer
    ->Args({PNG_FILTER_UP, 1, Z_RLE})
    ->Args({PNG_FILTER_PAETH, 1, Z_RLE})
    ->Args({PNG_FILTER_SUB, 1, Z_HUFFMAN_ONLY})
    ->Args({PNG_FILTER_PAETH, 1, Z_HUFFMAN_ONLY})
    ->Args({PNG_FILTER_SUB, 2, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_PAETH, 2, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_SUB, 3, Z_DEFAULT_STRATEGY})
    ->Args({PNG_FILTER_PAETH, 3, Z_FILTERED})
    ->Args({PNG_ALL_FILTERS, 1, Z_DEFAULT_STRATEGY})
    ->Args({PNG_ALL_FILTERS, 2, Z_FILTERED})
    ->Args({PNG_ALL_FILTERS, 3, Z_FILTERED})
    ->Unit(benchmark::kMillisecond);

}  // namespace
