// Sound sample entry for uncompressed sound ("in24", "in32", "sowt",
// "twos", "raw ", "lpcm", "fl32", "fl64"): the stored description, and
// the values playback needs (bits per sample, channels, rate, byte order,
// float or integer, signed or not).
#pragma once

#include <cstdint>
#include <memory>

#include "mov/atom.h"

class AudioAtom : public MOVAtom {
public:
    AudioAtom(int id, long long position, long long size, MOVAtom* parent);
    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    bool read(Reader* reader) override;
    void write(FILE* stream) override;

    int bps() const { return bps_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // 1 big-endian, 0 little-endian samples.
    int endianness() const { return endianness_; }
    uint16_t version() const { return sound_version_; }
    bool is_float() const { return is_float_; }
    // Unsigned integer samples: "raw ", and "lpcm" without the signed flag.
    bool is_unsigned() const { return is_unsigned_; }

private:
    void read_soun0(Reader* reader);
    void read_soun1(Reader* reader);
    void read_soun2(Reader* reader);
    bool has_soun2() const { return sound_version_ == 2 || sound_version_ == 7; }

    unsigned char reserved_[6] = {0, 0, 0, 0, 0, 0};
    uint16_t data_reference_index_ = 0;
    uint16_t sound_version_ = 0;
    uint16_t revision_ = 0;
    uint32_t vendor_ = 0;
    uint16_t channel_count_ = 0;
    uint16_t sample_size_ = 0;
    uint16_t compression_id_ = 0;
    uint16_t packet_size_ = 0;
    uint32_t sample_rate_ = 0;  // 16.16
    // version 1
    uint32_t samples_per_packet_ = 0;
    uint32_t bytes_per_packet_ = 0;
    uint32_t bytes_per_frame_ = 0;
    uint32_t bytes_per_sample_ = 0;
    // versions 2 and 7
    uint32_t struct_size_ = 0;
    uint64_t rate_bits_ = 0;  // IEEE double
    uint32_t channels2_ = 0;
    uint32_t constant_ = 0;
    uint32_t bits_per_channel_ = 0;
    uint32_t format_flags_ = 0;
    uint32_t bytes_per_audio_packet_ = 0;
    uint32_t frames_per_audio_packet_ = 0;

    int bps_ = 0;
    int channels_ = 0;
    int frequency_ = 0;
    int endianness_ = 0;
    bool is_float_ = false;
    bool is_unsigned_ = false;
};
