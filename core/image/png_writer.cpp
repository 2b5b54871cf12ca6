#include "image/png_writer.h"

#include "image/csc.h"
#include "image/image_factories.h"
#include "runtime/media_tracks.h"
#include "runtime/sample.h"
#include "runtime/system_reason.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RowFeed {
    void* csc;
    const void* planes[3];
    unsigned int pitches[3];
    void* row;
    unsigned int row_pitch;
};

void next_row(RowFeed* feed) {
    csc_convert(feed->csc, feed->planes, feed->pitches, &feed->row, &feed->row_pitch, 1);
    for (int p = 0; p < 3; ++p) feed->planes[p] = static_cast<const uint8_t*>(feed->planes[p]) + feed->pitches[p];
}

// The PNG grows in memory; a failed allocation is reported to libpng
// outside the catch, since libpng leaves by long jump.
struct Sink {
    std::vector<unsigned char>* bytes;
    bool failed;
};

void append(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + length);
    } catch (...) {
        sink->failed = true;
    }
    if (sink->failed) png_error(png, "out of memory");
}

void no_flush(png_structp) {}

// The folder a file name is in ("." for a bare name).
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a new file for the picture in the output folder, under a short
// name of its own, so that any output name the file system takes can be
// written. Refuses a name where anything but an earlier PNG stands: a link
// (it could lead to the video or any other file), a directory, or a file
// that is no PNG, such as the video itself; *why then says so.
FILE* open_output(const std::string& path, std::string* temp, std::string* why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *why = "a directory";
            return nullptr;
        }
        if (S_ISLNK(st.st_mode)) {
            *why = "a symbolic link (never followed)";
            return nullptr;
        }
        static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        unsigned char head[8] = {0};
        bool png = false;
        if (S_ISREG(st.st_mode)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            png = fd >= 0 && ::pread(fd, head, 8, 0) == 8 && std::memcmp(head, kSignature, 8) == 0;
            if (fd >= 0) ::close(fd);
        }
        // An empty file holds nothing to lose.
        if (!S_ISREG(st.st_mode) || (!png && st.st_size > 0)) {
            *why = "exists and is not a PNG file";
            return nullptr;
        }
    } else if (errno != ENOENT) {
        *why = orvex_io::system_reason(errno);
        return nullptr;
    }
    static std::atomic<unsigned> counter{0};
    *temp = folder_of(path) + "/clipmend-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
            ".part";
    const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = orvex_io::system_reason(errno);
        return nullptr;
    }
    FILE* fp = ::fdopen(fd, "wb");
    if (!fp) {
        *why = orvex_io::system_reason(errno);
        ::close(fd);
        ::unlink(temp->c_str());
    }
    return fp;
}

// The whole libpng sequence, kept free of objects with destructors because
// libpng reports errors by long jump back into this frame.
int encode_png(Sink* sink, unsigned int width, unsigned int height, RowFeed* feed) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return orvex_error_code::write_failed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return orvex_error_code::write_failed;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return sink->failed ? orvex_error_code::out_of_memory : orvex_error_code::write_failed;
    }
    png_set_write_fn(png, sink, append, no_flush);
    // Chosen by bench/png_settings_bench: the Sub filter on every row and
    // zlib's run-length matching compress a 1080p picture 5 to 7 times
    // faster than libpng's defaults (every filter tried per row, level 6),
    // for PNGs 4 % (clean) to 13 % (grainy) larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Host-order words to PNG's big-endian samples.
    png_set_swap(png);
    for (unsigned int r = 0; r < height; ++r) {
        next_row(feed);
        png_write_row(png, static_cast<png_bytep>(feed->row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

PNGWriter::PNGWriter(const char* base_path, orvex_media_info* info) : base_(base_path ? base_path : "") {
    if (!info) return;
    const VideoTrack video = find_video_track(info);
    if (video.video) matrix_ = video.video->color_matrix;
}

std::string PNGWriter::file_name(unsigned int frame) const {
    return base_ + "__frame_" + std::to_string(frame) + ".png";
}

int PNGWriter::set_property(const orvex_property* property) {
    if (!property) return orvex_error_code::bad_argument;
    if (property->id == orvex_prop_region && property->value) {
        const auto* r = static_cast<const rect_of_interest*>(property->value);
        x_ = int32_t(r->x);
        y_ = int32_t(r->y);
        w_ = int32_t(r->width);
        h_ = int32_t(r->height);
        has_rect_ = true;
    } else if (property->id == orvex_prop_area_size && property->value) {
        const auto* a = static_cast<const orvex_area_size_value*>(property->value);
        area_[0] = a->width;
        area_[1] = a->height;
    }
    return 0;
}

int PNGWriter::write(orvex_sample& s) {
    const rect_of_interest region{0, 0, uint32_t(x_), uint32_t(y_), uint32_t(w_), uint32_t(h_), 0};
    std::vector<unsigned char> png;
    const int rc = encode(s, has_rect_ ? &region : nullptr, png);
    return rc != 0 ? rc : store(s.frame(), png);
}

int PNGWriter::put(const std::shared_ptr<orvex_sample>& s, const std::vector<unsigned char>& png) {
    if (!s) return orvex_error_code::bad_argument;
    const int rc = store(s->frame(), png);
    return rc != 0 ? rc : pass_on(s);
}

int PNGWriter::encode(orvex_sample& s, const rect_of_interest* region, std::vector<unsigned char>& png) const {
    png.clear();
    const int format = s.color_space();
    if (s.type() != orvex_sample_picture || (format != 5 && format != 6) || s.planes() < 3)
        return orvex_error_code::not_supported;
    const int64_t width = s.width(), height = s.height();

    // Unsigned on the wire; stored signed.
    int64_t x = 0, y = 0, w = width, h = height;
    if (region) {
        x = region->x;
        y = region->y;
        w = region->width;
        h = region->height;
    }
    // Chroma pairs start on even pixels; the same rule holds for every
    // picture, since the editor hands the rectangle again before each one.
    if (format == 6 && (x & 1)) --x;
    // Clip to the picture.
    const int64_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    if (x1 <= x || y1 <= y) return orvex_error_code::bad_argument;
    w = x1 - x;
    h = y1 - y;

    RowFeed feed{};
    for (int p = 0; p < 3; ++p) {
        const int64_t sub = (format == 6 && p > 0) ? 2 : 1;
        const int64_t pitch = s.pitch(unsigned(p));
        const int64_t row_bytes = 2 * ((width + sub - 1) / sub);
        if (!s.data(unsigned(p)) || pitch < row_bytes || int64_t(s.size(unsigned(p))) < pitch * height)
            return orvex_error_code::bad_argument;
        feed.planes[p] = s.data(unsigned(p)) + y * pitch + (2 * x) / sub;
        feed.pitches[p] = unsigned(pitch);
    }

    // Each call has its own conversion and row: calls run side by side.
    std::unique_ptr<void, void (*)(void*)> csc(nullptr, destroy_context);
    std::shared_ptr<void> row;
    const size_t row_size = size_t(w) * 6;
    if (row_size > 0xFFFFFF00u) return orvex_error_code::out_of_memory;
    try {
        csc.reset(create_csc_context(CSCParams{matrix_, uint32_t(w), 1, uint32_t(format), 11, 0}));
        // Room for most of the PNG at once; the rest grows as needed.
        png.reserve(size_t(w) * size_t(h) * 4);
    } catch (const std::bad_alloc&) {
        return orvex_error_code::out_of_memory;
    }
    if (!csc) return orvex_error_code::out_of_memory;
    row = orvex_smart_alloc(unsigned(row_size));
    if (!row) return orvex_error_code::out_of_memory;
    feed.csc = csc.get();
    feed.row = row.get();
    feed.row_pitch = unsigned(row_size);
    Sink sink{&png, false};
    return encode_png(&sink, unsigned(w), unsigned(h), &feed);
}

int PNGWriter::store(unsigned int frame, const std::vector<unsigned char>& png) {
    const std::string path = file_name(frame);
    std::string temp, why;
    failure_.clear();
    FILE* fp = open_output(path, &temp, &why);
    if (!fp) {
        failure_ = path + ": " + why;
        return orvex_error_code::open_failed;
    }
    int error = 0;
    int rc = std::fwrite(png.data(), 1, png.size(), fp) == png.size() ? 0 : int(orvex_error_code::write_failed);
    if (rc != 0) error = errno;
    if (rc == 0 && std::ferror(fp)) rc = orvex_error_code::write_failed;
    if (std::fclose(fp) != 0 && rc == 0) {
        rc = orvex_error_code::write_failed;
        error = errno;
    }
    // The finished picture takes the name: a link standing there now is
    // replaced, never followed.
    if (rc == 0 && std::rename(temp.c_str(), path.c_str()) != 0) {
        rc = orvex_error_code::write_failed;
        error = errno;
    }
    if (rc != 0) {
        std::remove(temp.c_str());
        failure_ = path + ": writing failed" + (error ? " (" + orvex_io::system_reason(error) + ")" : std::string());
    }
    return rc;
}

std::shared_ptr<orvex_filter> create_png_writer(const char* base_path, orvex_media_info* info) {
    return std::make_shared<PNGWriter>(base_path, info);
}
