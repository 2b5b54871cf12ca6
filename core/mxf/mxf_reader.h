// The in-memory model of one MXF file: partitions, header metadata, the
// picture, sound and timecode descriptions and one per-frame index.
#pragma once

#include "mxf/klv/header_metadata.h"
#include "mxf/klv/index_segment.h"
#include "mxf/klv/klv_file.h"
#include "mxf/klv/partition.h"
#include "mxf/mxf_meta.h"
#include "runtime/orvex.h"

#include <memory>
#include <string>
#include <vector>

struct mxf_video_record {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_count = 0xFFFFFFFFu;  // unknown until a picture track gives it
    float frame_rate = 0.0f;
    // The edit rate as stored (0/0 until a picture track gives it).
    uint32_t rate_num = 0;
    uint32_t rate_den = 0;
    uint32_t frame_layout = 0;
    uint32_t fourcc = 0;
    // The descriptor's display aspect ratio; 0/0 when absent.
    int32_t aspect_num = 0;
    int32_t aspect_den = 0;
};

// Same shape as the QuickTime reader's audio description.
struct mxf_audio_record {
    uint32_t sample_rate = 48000;
    uint32_t bits_per_sample = 3;
    uint32_t channels = 1;
    uint32_t fourcc = 0x0050434Du;  // "PCM"
    uint32_t endianness = 0;
};

struct mxf_timecode_record {
    uint32_t start = 0;
    uint32_t rate_num = 0;
    uint32_t rate_den = 0;
    uint32_t base = 1;
    uint32_t drop = 0;
};

// The QuickTime FourCC of a picture essence coding label ("UNSP" when the
// label is not a ProRes or VC-3 one).
uint32_t mxf_coding_fourcc(const mxf::UL& label);

class MXFReader final : public orvex_offset_reader {
public:
    struct FrameEntry {
        int64_t offset;
        int64_t size;
    };

    MXFReader();
    ~MXFReader() override;

    bool open(const char* path);
    // Why the last open failed, in a few words.
    const char* open_failure() const { return failure_; }

    uint64_t sample_offset(unsigned long track, unsigned long frame, unsigned long multiplier) const override;
    uint64_t sample_size(unsigned long track, unsigned long frame) const override;

    uint64_t tracks_count() const { return video_.size() + audio_.size() + timecode_.size(); }
    // 0 video, 1 audio, 3 timecode, 5 beyond the last track.
    int get_track_type(uint64_t track) const;
    mxf_video_record get_video_info(uint64_t track) const;
    mxf_audio_record get_audio_info(uint64_t track) const;
    mxf_timecode_record get_timecode_info(uint64_t track) const;
    void get_captions_info(uint64_t) const {}
    // Key bytes 12..15 of the sound elements of an audio track; 0 unknown.
    uint32_t audio_track_number(uint64_t track) const;

    mxf::HeaderMetadata* header_metadata() { return header_.get(); }
    bool is_op_atom() const { return op_atom_; }
    uint8_t essence_llen() const { return essence_llen_; }
    int64_t end_of_header_metadata() const { return end_of_header_metadata_; }
    size_t frames() const { return index_.size(); }
    // A frame-wrapped frame's edit unit: its first byte, the next unit's
    // first byte (the end of the essence for the last one), and the key of
    // the picture element. 0 beyond the index.
    int64_t edit_unit_start(size_t frame) const;
    int64_t edit_unit_end(size_t frame) const;
    int64_t element_key_pos(size_t frame) const;

    // Picture-descriptor colour metadata (see mxf_reader_colour.cpp).
    uint32_t get_depth() const;
    void set_depth(int depth);
    uint32_t get_black_ref() const;
    void set_black_ref(int v);
    uint32_t get_white_ref() const;
    void set_white_ref(int v);
    void set_color_range(int v);
    uint32_t get_primaries() const;
    void set_primaries(int index);
    uint32_t get_transfer() const;
    void set_transfer(int index);
    uint32_t get_equation() const;
    void set_equation(int index);
    orvex_mxf_display get_display() const { return display_; }
    void set_display(const orvex_mxf_display* d);
    orvex_mxf_white_point get_wp() const { return white_point_; }
    void set_wp(const orvex_mxf_white_point* w);
    orvex_mxf_luma get_luma() const { return luma_; }
    void set_luma(const orvex_mxf_luma* l);
    // Rewrites the header metadata in place; a result code. Nothing is
    // written unless the new header metadata fits its old room exactly.
    [[nodiscard]] int save();
    // Whether partitions, index entries or essence run past the end of the
    // file (a transfer cut short): such a file is shown but never written.
    bool truncated() const { return truncated_; }
    int64_t file_size() const { return file_.size(); }
    // Whether the header metadata may be rewritten in place at all.
    bool can_save() const;
    // Keeps the descriptor and primer as they are, so that a failed save
    // can put them back and memory matches the file again.
    void begin_edit();
    void rollback();

private:
    const char* failure_ = "";
    struct EssenceRegion;
    void find_tracks();
    void process_picture(mxf::MetadataSet* d);
    void process_sound(mxf::MetadataSet* d, mxf::MetadataSet* package, size_t sound_index);
    void find_timecode();
    void find_index();
    void read_mastering();
    const EssenceRegion* region_for(size_t partition);
    bool runs_past_end();
    bool locate_unit(uint32_t body_sid, uint64_t stream_offset, int64_t& unit_start, const EssenceRegion*& region);
    bool picture_in_unit(int64_t unit_start, int64_t unit_end, const EssenceRegion& r, FrameEntry& e,
                         int64_t& key_pos);
    bool set_item_by_label(const mxf::UL& item, const std::vector<uint8_t>& value);
    bool have_item_by_label(const mxf::UL& item, std::vector<uint8_t>* value) const;

    mxf::KLVFile file_;
    std::string path_;
    bool truncated_ = false;
    std::vector<mxf::Partition> partitions_;
    size_t header_partition_ = 0;
    std::unique_ptr<mxf::HeaderMetadata> header_;
    std::vector<FrameEntry> index_;
    std::vector<int64_t> unit_starts_;
    std::vector<int64_t> unit_ends_;
    std::vector<int64_t> key_pos_;
    std::vector<mxf_video_record> video_;
    std::vector<mxf_audio_record> audio_;
    std::vector<uint32_t> audio_numbers_;
    std::vector<mxf_timecode_record> timecode_;
    mxf::MetadataSet* picture_ = nullptr;
    mxf::MetadataSet* cdci_ = nullptr;
    mxf::MetadataSet* rgba_ = nullptr;
    bool op_atom_ = true;
    uint8_t essence_llen_ = 0;
    int64_t end_of_header_metadata_ = 0;
    orvex_mxf_display display_{};
    orvex_mxf_white_point white_point_{};
    orvex_mxf_luma luma_{};
    std::unique_ptr<mxf::MetadataSet> saved_picture_;
    std::unique_ptr<mxf::PrimerPack> saved_primer_;
    std::vector<EssenceRegion> regions_;
    std::vector<bool> region_done_;
};
