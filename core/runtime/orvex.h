// Public interface of the Clipmend core: the component interfaces, the
// property record with its setters, the result codes and the records that
// media informations hand out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ORVEXThreadPool;
struct ORVEXSemaphore;

struct orvex_error_code {
    enum {
        ok = 0,
        bad_argument = 5,
        frame_out_of_range = 6,
        frame_too_large = 7,
        open_failed = 8,
        write_failed = 12,
        out_of_memory = 13,
        not_supported = 14,
        busy = 15,
        frames_failed = 16,  // completion of a frame job that left some frames as they were
        audio_format_unsupported = 17,
        file_truncated = 18,  // the file's structures run past its end: it is never written
        in_use = 19,          // another process is writing the file
        journal_kept = 20,    // an undo journal beside the file cannot be applied: the file is not written
    };
};

// Roles carried by properties 1, 2, 3, 4 and 8; same numbers as the sample
// types and track kinds.
enum : int {
    orvex_role_video = 128,
    orvex_role_audio = 64,
};

enum : unsigned int {
    orvex_track_video = 128,
    orvex_track_audio = 64,
    orvex_track_timecode = 1024,
};

// Property identifiers.
enum : uint32_t {
    orvex_prop_logger = 0,
    orvex_prop_filter = 1,
    orvex_prop_writer = 2,
    orvex_prop_reader = 3,
    orvex_prop_image_reader = 4,
    orvex_prop_info = 5,
    orvex_prop_queue_depth = 6,
    orvex_prop_private_data = 7,  // set: codec data; get: offset reader
    orvex_prop_offset_reader = 7,
    orvex_prop_raw_filter = 8,
    orvex_prop_pb_state = 9,
    orvex_prop_audio_track = 10,
    orvex_prop_paused = 14,
    orvex_prop_region = 16,
    orvex_prop_decoder_mode = 17,
    orvex_prop_blur_radius = 18,
    orvex_prop_area_size = 19,
    orvex_prop_thread_pool = 20,
    orvex_prop_frame_header_values = 21,
    orvex_prop_timecode_values = 22,
    orvex_prop_container_kind = 23,
    orvex_prop_mov_meta = 24,
    orvex_prop_mxf_meta = 25,
    orvex_prop_slot_size = 26,
    orvex_prop_frame_range = 27,
    orvex_prop_job_result = 28,  // get: {int result} of an editor's finished job
    orvex_prop_frame_tally = 29,  // get: the frames a frame job was to write and wrote
    orvex_prop_file_state = 30,  // get: orvex_file_state of a media information's file
    orvex_prop_mov_command_first = 0x10000,
    orvex_prop_mov_command_last = 0x10019,
    orvex_prop_mxf_component_depth = 0x20000,
    orvex_prop_mxf_black_ref = 0x20001,
    orvex_prop_mxf_white_ref = 0x20002,
    orvex_prop_mxf_apply = 0x20009,
};

struct orvex_property {
    uint32_t id;
    void* value;
};

class orvex_filter;
class orvex_sample;
class orvex_reader;
class orvex_media_info;

// Values of the property records.
struct orvex_filter_value {
    std::shared_ptr<orvex_filter> filter;
    int role;
};
struct orvex_reader_value {
    std::shared_ptr<orvex_reader> reader;
    int role;
};
struct orvex_info_value {
    orvex_media_info* info;
    int source;
};
struct orvex_queue_depth_value {
    unsigned int count;  // out
    unsigned int role;   // in
};
struct orvex_private_data_value {
    const void* data;
    unsigned int length;
};
struct orvex_raw_filter_value {
    orvex_filter* filter;
    int role;
};
struct orvex_pb_state_value {
    int paused;
};
struct orvex_audio_track_value {
    unsigned int role;
    unsigned int track;
};
struct orvex_area_size_value {
    unsigned int width;
    unsigned int height;
};
struct orvex_slot_size_value {
    unsigned int frame;  // in
    unsigned int size;   // out
    unsigned int zero;   // out
};
struct orvex_job_result_value {
    int result;
};
struct orvex_frame_tally_value {
    unsigned int expected;  // frames of the range that had a region
    unsigned int written;   // of those, frames written
    // Why the first frame that failed was left as stored ("frame N:
    // cause"), why the job refused to start, or why the run ended before
    // its last frame; empty when none of these happened. Room for a path
    // of the longest the system takes and its cause.
    char cause[8192] = {};
    // Nonzero when the job refused before touching any frame; `cause`
    // then says why.
    int refused = 0;
};
// Property 30: whether the file may be written, and if not, a line naming
// the file and the reason.
struct orvex_file_state {
    bool truncated = false;
    std::string reason;
    // What is wrong with the file, without its path ("the file is
    // truncated (...)"); empty when it may be written.
    std::string why;
};
struct orvex_frame_range_value {
    unsigned int first;
    unsigned int end;  // one past the last
};

// Property 16: a range of frames and a region of the picture.
struct rect_of_interest {
    uint32_t first_frame;
    uint32_t last_frame;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t selector;  // nonzero: the source file of a file-to-file job
};

struct prores_stream_info {
    unsigned int interlace_mode;
    unsigned int aspect_ratio;
    unsigned int frame_rate;
    unsigned int primaries;
    unsigned int transfer;
    unsigned int matrix;
    unsigned int alpha_info;
};

struct orvex_video_info {
    uint32_t width;
    uint32_t height;
    uint32_t frame_count;
    uint32_t fps_num;
    uint32_t fps_den;
    uint32_t reserved5;
    int32_t field_layout;  // -1 unknown, 0 progressive, 1 tff, 2 bff
    uint32_t reserved7;
    uint32_t codec;        // 1 ProRes, 2 VC-3, 0 other
    uint32_t fourcc;
    uint32_t chroma_format;  // 3: 4:4:4, else 4:2:2
    uint32_t bit_depth;
    uint32_t color_matrix;   // 0 BT.601, 1 BT.709, 2 BT.2020, 3 RGB
    // Shape of one pixel, horizontal to vertical spacing, as the container
    // gives it (QuickTime pasp; MXF through its display aspect ratio); 0
    // and 0 when it gives none, which viewers take as square.
    uint32_t pixel_aspect_h = 0;
    uint32_t pixel_aspect_v = 0;
};

struct orvex_audio_info {
    uint32_t rate_num;
    uint32_t rate_den;
    uint32_t reserved2;
    uint32_t big_endian;
    uint32_t is_float;  // 1: floating-point samples
    uint32_t fourcc;
    uint32_t channels;
    uint32_t bits;
    uint32_t is_unsigned;  // 1: unsigned integer samples (offset by half their range)
};

struct orvex_timecode_info {
    uint64_t start_frame;
    uint32_t timebase;
    uint32_t timescale;
    uint32_t frame_duration;
    uint32_t drop;
    uint32_t reserved;
    uint16_t reel_language;  // 0xFFFF: no reel name
    char reel_name[65536];
};

struct orvex_track_info {
    unsigned int kind = 0;
    std::string name;
    unsigned int track = 0;
    void* info = nullptr;  // orvex_video_info, orvex_audio_info or orvex_timecode_info
    const void* private_data = nullptr;
    unsigned int private_length = 0;
    prores_stream_info* prores = nullptr;
};

class orvex_base {
public:
    virtual ~orvex_base() = default;
    virtual const char* name() = 0;
    virtual int set_property(const orvex_property* property) = 0;
    virtual int get_property(orvex_property* property) = 0;
};

class orvex_sample : public orvex_base {
public:
    virtual std::shared_ptr<orvex_sample> clone() = 0;
    virtual int clone(unsigned char** planes, int* pitches) = 0;
    virtual unsigned char* data(unsigned int plane) = 0;
    virtual unsigned int planes() = 0;
    virtual unsigned int size(unsigned int plane) = 0;
    virtual int pitch(unsigned int plane) = 0;
    virtual unsigned int frame() = 0;
    virtual unsigned int timecode() = 0;
    virtual unsigned int duration() = 0;
    virtual unsigned int width() = 0;
    virtual unsigned int height() = 0;
    virtual int color_space() = 0;
    virtual int flags() = 0;
    virtual int type() = 0;
    virtual void set_flags(int flags) = 0;
    virtual void set_timecode(unsigned int timecode) = 0;
    virtual void set_frame(unsigned int frame) = 0;
    virtual void set_duration(unsigned int duration) = 0;
    virtual void set_width(unsigned int width) = 0;
    // Spelling kept on purpose: callers use this name.
    virtual void set_heigth(unsigned int height) = 0;
};

enum : int {
    orvex_sample_picture = 128,
    orvex_sample_audio = 64,
    orvex_flag_target = 0x10000000,
    orvex_flag_preroll = 0x40000000,
};

class orvex_filter : public orvex_base {
public:
    virtual int process(std::shared_ptr<orvex_sample> sample) = 0;
    virtual int flush(int code) = 0;
    virtual int set_next_filter(orvex_filter* next) = 0;
    virtual int init() = 0;
};

class orvex_reader : public orvex_base {
public:
    virtual int seek(unsigned int frame, int flags) = 0;
    virtual std::shared_ptr<orvex_sample> read(unsigned int track) = 0;
};

class orvex_offset_reader {
public:
    virtual ~orvex_offset_reader() = default;
    virtual uint64_t sample_offset(unsigned long track, unsigned long frame, unsigned long multiplier) const = 0;
    virtual uint64_t sample_size(unsigned long track, unsigned long frame) const = 0;
};

class orvex_media_info : public orvex_base {
public:
    virtual unsigned int tracks() = 0;
    virtual int track_info(unsigned int index, orvex_track_info* info) = 0;
};

class orvex_linear_editor : public orvex_base {
public:
    virtual int start() = 0;
    virtual int abort() = 0;
    virtual int set_in_point(unsigned int frame, int selector) = 0;
    virtual int set_out_point(unsigned int frame, int selector) = 0;
};

class orvex_player : public orvex_base {
public:
    virtual int seek(unsigned int frame) = 0;
    virtual int play() = 0;
    virtual int pause() = 0;
    virtual int pause_async() = 0;
    virtual int set_in_point(unsigned int frame) = 0;
    virtual int set_out_point(unsigned int frame) = 0;
    virtual int show_frame(unsigned int frame) = 0;
    virtual int set_audio_track(unsigned int track) = 0;
};

class orvex_logger {
public:
    virtual void write(const char* text, int newline) = 0;
    virtual void write(long long value, int newline) = 0;
    virtual void write(const char* text, int level, int newline) = 0;
    virtual ~orvex_logger() = default;
};

enum : int {
    orvex_log_debug = 0,
    orvex_log_warning = 1,
    orvex_log_error = 2,
};

class orvex_core : public orvex_base {
public:
    virtual std::shared_ptr<orvex_player> create_player(const char* path, orvex_media_info* info, orvex_filter* filter) = 0;
    virtual std::shared_ptr<orvex_linear_editor> create_editor(const char* path, orvex_media_info* info, int kind, orvex_filter* listener) = 0;
    virtual std::shared_ptr<orvex_linear_editor> create_png_saver(const char* path, const char* base_path, orvex_media_info* info, orvex_filter* listener) = 0;
    virtual std::shared_ptr<orvex_linear_editor> create_img_inserter(const char* path, const char* image_path, orvex_media_info* info, orvex_filter* listener) = 0;
    virtual std::shared_ptr<orvex_linear_editor> create_f2f_inserter(const char* source, const char* target, orvex_media_info* source_info, orvex_media_info* target_info, orvex_filter* listener, int flags) = 0;
    virtual std::shared_ptr<orvex_linear_editor> create_meta_editor(const char* path, orvex_media_info* info, orvex_filter* listener) = 0;
    virtual std::shared_ptr<orvex_media_info> create_media_info(const char* path) = 0;
    virtual std::shared_ptr<orvex_base> create_detector(const char* path, orvex_media_info* info, orvex_filter* listener) = 0;
    virtual std::shared_ptr<orvex_logger> get_logger() = 0;
};

// Setters: each builds its record on the stack and calls set_property once.
int set_logger(orvex_base* target, orvex_logger* logger);
int set_filter(orvex_base* target, std::shared_ptr<orvex_filter> filter, int role);
int set_writer(orvex_base* target, std::shared_ptr<orvex_filter> writer, int role);
int set_reader(orvex_base* target, std::shared_ptr<orvex_reader> reader, int role, int index);
int set_image_reader(orvex_base* target, std::shared_ptr<orvex_reader> reader, int role);
int set_info(orvex_base* target, orvex_media_info* info, int source);
int set_private_data(orvex_base* target, void* data, unsigned int length);
int set_raw_filter(orvex_base* target, orvex_filter* filter, int role);
int set_pb_state(orvex_base* target, int paused);
int set_thread_pool(orvex_base* target, void* pool);

// Property 29 of a frame job: the frames it was to write and wrote; {0, 0}
// without a job, and where the job does not answer.
orvex_frame_tally_value get_frame_tally(orvex_base* job);
// Property 28 of an editor whose job has run: its result; `none` without an
// editor, and where it does not answer.
int get_job_result(orvex_base* editor, int none);
// Property 30 of a media information: whether it is truncated and why; an
// untruncated state without an information.
orvex_file_state get_file_state(orvex_media_info* info);

// The frame index travels as property 7's untyped value; these two are the
// only places that convert it, so the pointer put in is the pointer taken
// out. A media information answers with store_frame_index; readers and
// writers ask with frame_index_of (null when the information has none).
inline void store_frame_index(orvex_property* property, orvex_offset_reader* index) { property->value = index; }
orvex_offset_reader* frame_index_of(orvex_media_info* info);
