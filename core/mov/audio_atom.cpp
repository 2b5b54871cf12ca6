/*
 * Reads and writes an uncompressed sound sample entry in file order: reserved bytes, data
 * reference index, version, revision, vendor, the version-0 fields, then the version-2/7 block or
 * the version-1 block, then child atoms up to the atom's end. read derives the playback values in
 * layers. The version-0 fields set them first, the later block overrides them, then the FourCC
 * fixes bits per sample and float. Finally an "enda" inside a "wave" child decides byte order.
 * write emits only the stored fields, never the derived ones.
 */
#include "mov/audio_atom.h"

#include <cstring>
#include <new>

#include "mov/child_atoms.h"
#include "mov/enda_atom.h"
#include "mov/field_codec.h"
#include "mov/fourcc.h"
#include "mov/reader.h"

namespace {
// Format flags of the version-2 "lpcm" layout.
constexpr uint32_t kFloatFlag = 0x1;
constexpr uint32_t kBigEndianFlag = 0x2;
constexpr uint32_t kSignedFlag = 0x4;
// "in24" as a little-endian writer would store it.
constexpr int kIn24Swapped = mov::fourcc("42ni");
}  // namespace

AudioAtom::AudioAtom(int id, long long position, long long size, MOVAtom* parent)
    : MOVAtom(id, position, size, parent) {}

std::shared_ptr<MOVAtom> AudioAtom::create(int id, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) AudioAtom(id, position, size, parent));
}

// frequency_ is the integer part of the 16.16 rate, so 0xAC440000 gives 44100. At this stage only
// "sowt" counts as little-endian.
void AudioAtom::read_soun0(Reader* reader) {
    channel_count_ = read_be16(reader);
    sample_size_ = read_be16(reader);
    compression_id_ = read_be16(reader);
    packet_size_ = read_be16(reader);
    sample_rate_ = read_float16_16(reader);
    bps_ = sample_size_;
    channels_ = channel_count_;
    frequency_ = static_cast<int>(sample_rate_ >> 16);
    endianness_ = id_ == mov::atom_id::sowt ? 0 : 1;
    // "raw " holds unsigned bytes (8-bit samples).
    is_unsigned_ = id_ == mov::atom_id::raw;
}

// Bits per sample come from the packet sizes. For example, 2 bytes per packet over 1 sample per
// packet gives 16. With 0 samples per packet, bytes per sample times 8 is used instead.
void AudioAtom::read_soun1(Reader* reader) {
    samples_per_packet_ = read_be32(reader);
    bytes_per_packet_ = read_be32(reader);
    bytes_per_frame_ = read_be32(reader);
    bytes_per_sample_ = read_be32(reader);
    if (samples_per_packet_ != 0)
        bps_ = static_cast<int>(static_cast<uint32_t>(bytes_per_packet_ * 8u) / samples_per_packet_);
    else
        bps_ = static_cast<int>(bytes_per_sample_ * 8u);
}

// The rate is stored as the bit pattern of an IEEE double and is reinterpreted with memcpy. For
// example, 48000.0 gives 48000, while a negative value or NaN gives 0.
void AudioAtom::read_soun2(Reader* reader) {
    struct_size_ = read_be32(reader);
    rate_bits_ = read_be64(reader);
    channels2_ = read_be32(reader);
    constant_ = read_be32(reader);
    bits_per_channel_ = read_be32(reader);
    format_flags_ = read_be32(reader);
    bytes_per_audio_packet_ = read_be32(reader);
    frames_per_audio_packet_ = read_be32(reader);
    double rate = 0;
    std::memcpy(&rate, &rate_bits_, sizeof rate);
    // A rate outside the int range (or not a number) would make the
    // conversion undefined; such an entry has no usable rate.
    frequency_ = rate >= 0 && rate < 2147483648.0 ? static_cast<int>(rate) : 0;
    channels_ = static_cast<int>(channels2_);
    bps_ = static_cast<int>(bits_per_channel_);
    // The version-2 "lpcm" entry says its byte order in the format flags,
    // not in its FourCC.
    if (id_ == mov::atom_id::lpcm) {
        // Example: flags 0x6 mean big-endian, integer and signed, while flags 0 mean
        // little-endian, integer and unsigned.
        endianness_ = (format_flags_ & kBigEndianFlag) ? 1 : 0;
        is_float_ = (format_flags_ & kFloatFlag) != 0;
        is_unsigned_ = !is_float_ && !(format_flags_ & kSignedFlag);
    }
}

bool AudioAtom::read(Reader* reader) {
    if (!check_extent(reader)) return false;
    // The fixed fields and children must all end by this position.
    const long long end = position_ + size_;
    reader->read(reserved_, sizeof reserved_);
    data_reference_index_ = read_be16(reader);
    sound_version_ = read_be16(reader);
    revision_ = read_be16(reader);
    vendor_ = read_be32(reader);
    read_soun0(reader);
    // Versions 2 and 7 share the long block. Any version other than 1, 2 or 7 has no extra block.
    if (has_soun2())
        read_soun2(reader);
    else if (sound_version_ == 1)
        read_soun1(reader);
    // The FourCC names the sample layout; the stored sample size of older
    // entries is often 16 whatever the samples are.
    if (id_ == mov::atom_id::in24 || id_ == kIn24Swapped) bps_ = 24;
    if (id_ == mov::atom_id::in32) bps_ = 32;
    if (id_ == mov::atom_id::fl32 || id_ == mov::atom_id::fl64) {
        bps_ = id_ == mov::atom_id::fl32 ? 32 : 64;
        is_float_ = true;
    }

    // The fixed fields overran the declared size. For example, a version-2 entry needs 72 bytes
    // with its 8-byte header, so one declared as 36 fails here.
    if (reader->eof() || reader->position() > end) return atom_read_fail(this, "too small for its version");
    if (!read_child_atoms(this, reader, end)) return false;
    // An "enda" low byte of 1 means little-endian samples. This overrides the FourCC and the
    // "lpcm" flags alike.
    if (MOVAtom* wave = get_child(mov::atom_id::wave)) {
        if (auto* enda = dynamic_cast<ENDAAtom*>(wave->get_child(mov::atom_id::enda)))
            endianness_ = (enda->get_endianness() & 0xFF) == 1 ? 0 : 1;
    }
    return check_end(reader);
}

// Must mirror read's field order exactly, or the entry's layout shifts.
void AudioAtom::write(FILE* stream) {
    write_header(stream);
    write_bytes(stream, reserved_, sizeof reserved_);
    write_be16(stream, data_reference_index_);
    write_be16(stream, sound_version_);
    write_be16(stream, revision_);
    write_be32(stream, vendor_);
    write_be16(stream, channel_count_);
    write_be16(stream, sample_size_);
    write_be16(stream, compression_id_);
    write_be16(stream, packet_size_);
    write_float16_16(stream, sample_rate_);
    if (has_soun2()) {
        write_be32(stream, struct_size_);
        write_be64(stream, rate_bits_);
        write_be32(stream, channels2_);
        write_be32(stream, constant_);
        write_be32(stream, bits_per_channel_);
        write_be32(stream, format_flags_);
        write_be32(stream, bytes_per_audio_packet_);
        write_be32(stream, frames_per_audio_packet_);
    } else if (sound_version_ == 1) {
        write_be32(stream, samples_per_packet_);
        write_be32(stream, bytes_per_packet_);
        write_be32(stream, bytes_per_frame_);
        write_be32(stream, bytes_per_sample_);
    }
    // Children are written after the fixed fields, in stored order.
    for (unsigned i = 0; i < childs(); ++i) get_child(i)->write(stream);
}
