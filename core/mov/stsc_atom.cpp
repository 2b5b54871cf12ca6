/*
 * Parses and writes the sample-to-chunk table and finds the chunk holding a given sample. After
 * every read or append, index() rebuilds first_samples_ (the first sample of each run plus a
 * UINT32_MAX sentinel) and sets consistent_. locate binary-searches that vector, and
 * get_chunk_number and get_chunk_samples pack its answer into one 64-bit value, or return 0 on
 * failure. A table that fails the index checks is kept for writing back but locates nothing.
 */
#include "mov/stsc_atom.h"

#include <algorithm>
#include <new>

#include "mov/field_codec.h"
#include "mov/reader.h"
#include "mov/fourcc.h"

STSCAtom::STSCAtom(long long position, long long size, MOVAtom* parent)
    : MOVAtom(mov::atom_id::stsc, position, size, parent) {}

std::shared_ptr<MOVAtom> STSCAtom::create(int, long long position, long long size, MOVAtom* parent) {
    return std::shared_ptr<MOVAtom>(new (std::nothrow) STSCAtom(position, size, parent));
}

bool STSCAtom::read(Reader* reader) {
    uint32_t count = 0;
    if (!read_table_start(reader, 12, "entry", &count)) return false;
    // Clearing first lets read run again on the same object.
    entries_.clear();
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        e.first_chunk = read_be32(reader);
        e.samples_per_chunk = read_be32(reader);
        e.description = read_be32(reader);
        entries_.push_back(e);
    }
    // locate reads only first_samples_, so the index must be rebuilt before any lookup.
    index();
    return check_end(reader);
}

void STSCAtom::index() {
    first_samples_.clear();
    first_samples_.reserve(entries_.size() + 1);
    consistent_ = true;
    uint64_t first = 0;
    uint32_t previous_chunk = 0, previous_run = 0;
    for (const Entry& e : entries_) {
        // A run that starts at chunk 0 or before the previous run makes the whole table
        // inconsistent. The flag is never reset in the loop, so every later run records 0.
        if (e.first_chunk == 0 || e.first_chunk < previous_chunk) consistent_ = false;
        if (consistent_) {
            // The previous run covers (this first chunk − previous first chunk) chunks of
            // previous_run samples each. For entries (1,10), (3,5), (6,2) the starts come out as
            // 0, 20 and 35.
            first += static_cast<uint64_t>(e.first_chunk - previous_chunk) * previous_run;
            // A start reaching UINT32_MAX would collide with the sentinel, so such a table is
            // flagged as well.
            if (first >= UINT32_MAX) consistent_ = false;
        }
        first_samples_.push_back(consistent_ ? static_cast<uint32_t>(first) : 0);
        previous_chunk = e.first_chunk;
        previous_run = e.samples_per_chunk;
    }
    // The sentinel caps the last run. A sample equal to UINT32_MAX finds end() and fails.
    first_samples_.push_back(UINT32_MAX);
}

bool STSCAtom::locate(unsigned sample, Location* out) const {
    if (!consistent_) return false;
    // upper_bound finds the first run starting after the sample; the run before it holds the
    // sample. With starts 0, 20, 35 and sample 27, it stops at 35, so i = 1. Equal starts, which
    // an empty run leaves behind, resolve to the last of them.
    auto it = std::upper_bound(first_samples_.begin(), first_samples_.end(), sample);
    if (it == first_samples_.end() || it == first_samples_.begin()) return false;
    const size_t i = static_cast<size_t>(it - first_samples_.begin()) - 1;
    if (i >= entries_.size()) return false;
    const Entry& e = entries_[i];
    // A run of empty chunks holds no sample: only the last run can be
    // chosen for one, and the samples behind it lie in no chunk.
    if (e.samples_per_chunk == 0) return false;
    const uint32_t f = first_samples_[i];
    // k is the chunk within the run. Sample 27 in run (3,5), starting at 20, gives k = 1, chunk 3
    // + 1 − 1 = 3 counted from 0, and first sample 25.
    const uint32_t k = (sample - f) / e.samples_per_chunk;
    // The last run has no end, so any larger sample maps to a later chunk. Only a chunk number
    // past 32 bits is refused.
    const uint64_t chunk = static_cast<uint64_t>(e.first_chunk) + k - 1;
    if (chunk > UINT32_MAX) return false;
    out->chunk = static_cast<uint32_t>(chunk);
    out->first_sample = f + k * e.samples_per_chunk;
    out->samples_per_chunk = e.samples_per_chunk;
    return true;
}

unsigned long long STSCAtom::get_chunk_number(unsigned sample) const {
    Location l;
    if (!locate(sample, &l)) return 0;
    // For chunk 3 starting at sample 25 this returns (25 << 32) | 3. A result of 0 is also a valid
    // chunk 0 at sample 0, which only locate tells apart.
    return (static_cast<unsigned long long>(l.first_sample) << 32) | l.chunk;
}

unsigned long long STSCAtom::get_chunk_samples(unsigned sample) const {
    Location l;
    if (!locate(sample, &l)) return 0;
    return (static_cast<unsigned long long>(l.first_sample) << 32) | l.samples_per_chunk;
}

void STSCAtom::add_record(unsigned samples_per_chunk) {
    // The first run starts at chunk 1 with description 1.
    Entry e{1, samples_per_chunk, 1};
    if (!entries_.empty()) {
        const Entry& last = entries_.back();
        // The new run starts samples_per_chunk chunks after the last run's first chunk, and its
        // description goes up by one. For example, a last run of (1,4,1) followed by add_record(6)
        // appends (5,6,2).
        e.first_chunk = last.first_chunk + last.samples_per_chunk;
        e.description = last.description + 1;
    }
    entries_.push_back(e);
    index();
    // The size grows by the 12 bytes of the new entry, matching what write will emit.
    grow(12, false);
}

void STSCAtom::write(FILE* stream) {
    write_header(stream);
    write_version_and_flags(stream);
    // The count comes from the vector, so it always matches the entries that follow.
    write_be32(stream, static_cast<uint32_t>(entries_.size()));
    for (const Entry& e : entries_) {
        write_be32(stream, e.first_chunk);
        write_be32(stream, e.samples_per_chunk);
        write_be32(stream, e.description);
    }
}
