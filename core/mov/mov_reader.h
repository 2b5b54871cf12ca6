// The in-memory model of one QuickTime file: the atom tree, the per-frame
// index of every track, the track descriptions, the metadata-atom editing
// (whose size changes the free space in front of the media data takes up)
// and the in-place save.
#pragma once

#include "mov/mov_free_space.h"
#include "runtime/orvex.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class MOVAtom;
class Reader;
namespace orvex_io {
class FileTransaction;
}

struct mov_video_track_info {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_count = 0;
    float frame_rate = 0.0f;
    // The frame rate exactly, as rate_num / rate_den frames per second (0/0
    // when the track says nothing).
    uint64_t rate_num = 0;
    uint64_t rate_den = 0;
    int32_t field_order = 0;  // -1 no fiel, 0 progressive, 1 tff, 2 bff
    uint32_t fourcc = 0;
};

struct mov_audio_track_info {
    uint32_t sample_rate = 0;
    uint32_t bits = 0;
    uint32_t channels = 0;
    uint32_t fourcc = 0;
    uint32_t endianness = 0;  // 1 big-endian
    bool is_float = false;
    bool is_unsigned = false;
    bool pcm = false;         // the entry is one of the uncompressed sound formats
};

struct mov_timecode_track_info {
    uint32_t reserved = 0;
    uint32_t timescale = 0;
    uint32_t frame_duration = 0;
    uint32_t frames = 0;
    uint32_t drop_frame = 0;
    uint16_t language = 0xFFFF;
    std::string name;  // reel name, at most 65535 bytes
};

enum mov_track_type : int {
    mov_track_video = 0,
    mov_track_sound = 1,
    mov_track_captions = 2,
    mov_track_timecode = 3,
    mov_track_other = 4,
};

class MOVReader final : public orvex_offset_reader {
public:
    MOVReader();
    ~MOVReader() override;
    MOVReader(const MOVReader&) = delete;
    MOVReader& operator=(const MOVReader&) = delete;

    // Each reads the whole tree; true when it reads and holds a "moov".
    bool open(const char* path);
    bool open(int descriptor);
    bool open(Reader* reader);

    // Frame index.
    uint64_t sample_offset(unsigned long track, unsigned long frame, unsigned long multiplier) const override;
    uint64_t sample_size(unsigned long track, unsigned long frame) const override;
    uint64_t max_size(uint64_t track, uint64_t frame) const;
    uint64_t tracks_count() const;
    uint64_t samples_count(uint64_t track) const;
    bool is_first_in_chunk(uint64_t track, uint64_t frame) const;
    bool is_fixed_size(uint64_t track) const;
    void fix_last_frame(uint64_t track, uint64_t frame, int delta);
    // Rewrites the track's size table where it was read. Refused (false)
    // once an edit has changed sizes: the table may no longer sit there.
    bool save_stsz(uint64_t track, FILE* stream);

    // Track descriptions.
    mov_video_track_info get_video_info(uint64_t track) const;
    mov_audio_track_info get_audio_info(uint64_t track) const;
    mov_timecode_track_info get_timecode_info(uint64_t track) const;
    int get_track_type(uint64_t track) const;

    // Free space and metadata atoms. Every operation that changes sizes
    // returns the free counter afterwards.
    int64_t adjust_free_space();
    int64_t free_counter() const { return free_space_.counter(); }
    int64_t add_nclc();
    int64_t add_fiel();
    int64_t add_clap(int width, int height);
    int64_t add_gamma();
    int64_t add_pasp();
    int64_t add_clli();
    int64_t add_mdcv();
    int64_t add_adhr();
    int64_t add_aclr();
    int64_t add_aprg();
    int64_t remove_atom(int fourcc);
    int64_t add_reel();
    int64_t remove_reel();
    int64_t update_reel(const char* text, size_t length);
    void update_drop_flag(unsigned int flag);
    int64_t move_moov_to_the_end();
    int64_t add_timecode();
    // Whether the movie atom lies in front of media data.
    bool moov_in_front() const;

    int get_nclc(unsigned* primaries, unsigned* transfer, unsigned* matrix) const;
    int get_fiel(unsigned* count, unsigned* dominance) const;
    int get_clap(int* values8) const;
    int get_gama(unsigned* gamma) const;
    int get_pasp(unsigned* vertical, unsigned* horizontal) const;
    // The pasp of track `track`'s first sample description, read without
    // setting up the metadata edits (a player's open reads it too).
    int get_track_pasp(uint64_t track, unsigned* vertical, unsigned* horizontal) const;
    int get_clli(unsigned* max_content, unsigned* max_frame_average) const;
    int get_mdcv(uint16_t* primaries6, uint16_t* white2, uint32_t* luminance2) const;
    int get_adhr(int* three, short* four) const;
    int get_aclr(unsigned* range) const;
    int get_aprg(unsigned* order) const;
    void set_nclc(unsigned primaries, unsigned transfer, unsigned matrix);
    void set_fiel(unsigned count, unsigned dominance);
    void set_clap(const int* values8);
    void set_gama(unsigned gamma);
    void set_pasp(unsigned vertical, unsigned horizontal);
    void set_clli(unsigned max_content, unsigned max_frame_average);
    void set_mdcv(const uint16_t* primaries6, const uint16_t* white2, const uint32_t* luminance2);
    void set_adhr(const int* three, const short* four);
    void set_aclr(unsigned range);
    void set_aprg(unsigned order);

    // Writes the tree in place through the file's transaction. Refuses
    // before writing anything (nonzero) when a media-data atom would move,
    // the counter is negative with the movie atom in front, an atom does
    // not serialise to its own size, or a moved atom would land on bytes
    // behind the last atom that were never read; file_truncated (18) when
    // the atoms run past the end of the file. 12 when a write fails (the
    // transaction has then put every byte back).
    [[nodiscard]] int save(orvex_io::FileTransaction& file);
    // The same as one change of the file at path: on disk when it returns 0.
    [[nodiscard]] int save(const char* path);

    // Whether the top-level atoms as read, or a sample the tables place,
    // run past the end of the file (a transfer cut short, or a damaged
    // table): such a file is shown but never written.
    bool truncated() const { return file_atoms_end_ > file_length_ || samples_past_end_; }
    long long file_length() const { return file_length_; }

    MOVAtom* root() const { return root_.get(); }
    // The chosen video track (set up by adjust_free_space), or null.
    MOVAtom* video_track() const { return video_track_; }

private:
    bool read_tree(Reader* reader);
    MOVAtom* track(uint64_t index) const;
    MOVAtom* path(uint64_t track, std::initializer_list<int> ids) const;
    MOVAtom* chunk_table(uint64_t track) const;
    bool samples_run_past(uint64_t track) const;
    MOVAtom* video_entry() const;
    MOVAtom* timecode_entry() const;
    template <class T> T* image_atom(int id) const;
    int64_t add_image_atom(int id, long long size);
    void ensure_setup();

    std::shared_ptr<MOVAtom> root_;
    MOVAtom* video_track_ = nullptr;
    MOVFreeSpace free_space_;
    long long file_atoms_end_ = 0;  // end of the last top-level atom as read
    long long file_length_ = 0;     // the file's length when read
    bool samples_past_end_ = false; // a sample table entry reaches past file_length_
};
