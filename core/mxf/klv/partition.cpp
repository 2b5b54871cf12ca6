/*
 * Parses and rewrites partition packs and builds the file's partition list. `read_partitions`
 * finds the header pack within a run-in of up to 64 KiB. It then tries three sources in order: the
 * random index pack, the footer's chain of previous-partition links, and a forward scan of every
 * KLV. The result is sorted by position with the header first. Offsets stored in packs count from
 * the header pack's key, so that position is passed to every reader.
 */
#include "mxf/klv/partition.h"

#include "mxf/klv/ber.h"

#include <algorithm>
#include <set>

namespace mxf {

namespace {
// 2 + 2 + 4 + 5×8 + 4 + 8 + 4 + 16 gives 80 bytes of fields, plus the 8-byte batch header.
constexpr size_t kFixedSize = 88;  // fields up to the essence-container batch header
constexpr int64_t kMaxRunIn = 65536;
constexpr size_t kMaxPartitions = 1u << 20;
}  // namespace

bool Partition::parse(const KLHeader& h, const std::vector<uint8_t>& value) {
    if (value.size() < kFixedSize) return false;
    ByteCursor c(value.data(), value.size());
    key = h.key;
    pos = h.key_pos;
    llen = h.llen;
    major_version = c.u16();
    minor_version = c.u16();
    kag_size = c.u32();
    this_partition = c.u64();
    previous_partition = c.u64();
    footer_partition = c.u64();
    header_byte_count = c.u64();
    index_byte_count = c.u64();
    index_sid = c.u32();
    body_offset = c.u64();
    body_sid = c.u32();
    operational_pattern = c.ul();
    const uint32_t count = c.u32();
    const uint32_t item = c.u32();
    if (!c.ok()) return false;
    essence_containers.clear();
    // A batch whose element size is not 16, or whose count exceeds the bytes left, leaves the list
    // empty without failing the parse.
    if (item == 16 && count <= c.left() / 16) {
        for (uint32_t i = 0; i < count; ++i) essence_containers.push_back(c.ul());
    }
    // The raw value is kept so `serialize` writes back the batch and any bytes after it unchanged.
    raw = value;
    return true;
}

// Only the first 80 bytes are rebuilt from the fields; `essence_containers` is not written. The
// length-field width read from the file is reused.
bool Partition::serialize(std::vector<uint8_t>& out) const {
    if (raw.size() < kFixedSize) return false;
    ByteWriter w;
    w.u16(major_version);
    w.u16(minor_version);
    w.u32(kag_size);
    w.u64(this_partition);
    w.u64(previous_partition);
    w.u64(footer_partition);
    w.u64(header_byte_count);
    w.u64(index_byte_count);
    w.u32(index_sid);
    w.u64(body_offset);
    w.u32(body_sid);
    w.ul(operational_pattern);
    std::vector<uint8_t> value = raw;
    std::copy(w.bytes().begin(), w.bytes().end(), value.begin());
    out.insert(out.end(), key.b, key.b + 16);
    if (!ber_encode(value.size(), llen, out)) return false;
    out.insert(out.end(), value.begin(), value.end());
    return true;
}

bool read_partition_at(KLVFile& file, int64_t pos, Partition& out) {
    KLHeader h;
    // Pack lengths above 1 MiB are rejected before the value is read.
    if (!file.read_kl_at(pos, h) || !is_partition_pack(h.key) || h.length > 1u << 20) return false;
    std::vector<uint8_t> value;
    return file.read_value(h, value) && out.parse(h, value);
}

namespace {

bool find_header(KLVFile& file, Partition& header) {
    // A run-in may precede the header partition pack; its key is searched
    // byte by byte within the first 64 KiB.
    const int64_t limit = std::min<int64_t>(kMaxRunIn, file.size());
    std::vector<uint8_t> head(static_cast<size_t>(limit));
    if (!file.seek(0) || (limit && !file.read(head.data(), head.size()))) return false;
    // Every byte offset is tested, and the first header-pack key found is used.
    for (int64_t i = 0; i + 16 <= limit; ++i) {
        UL k;
        std::memcpy(k.b, head.data() + i, 16);
        if (is_header_partition_pack(k)) return read_partition_at(file, i, header);
    }
    return false;
}

// Partition offsets in packs are relative to the header partition's key.
bool read_relative(KLVFile& file, int64_t run_in, uint64_t offset, Partition& p) {
    // The offset is bounded by the file size before `run_in` is added, so the sum cannot overflow.
    if (offset > static_cast<uint64_t>(file.size())) return false;
    return read_partition_at(file, run_in + static_cast<int64_t>(offset), p);
}

bool from_rip(KLVFile& file, int64_t run_in, std::vector<Partition>& out) {
    // The last four bytes give the pack's total length, which must cover at least a 16-byte key, a
    // 1-byte length and those 4 bytes.
    if (file.size() < 4 + 17) return false;
    uint8_t tail[4];
    if (!file.seek(file.size() - 4) || !file.read(tail, 4)) return false;
    const uint32_t total = get_u32(tail);
    if (total < 17 + 4 || total > file.size()) return false;
    KLHeader h;
    // The pack must start exactly `total` bytes before the end and finish at the end of the file.
    if (!file.read_kl_at(file.size() - total, h) || !is_random_index_pack(h.key) || h.end_pos() != file.size())
        return false;
    std::vector<uint8_t> value;
    if (!file.read_value(h, value) || value.size() < 4) return false;
    // Entries are 12 bytes each, and the trailing 4-byte total is excluded. The offset is read
    // from bytes 4 to 11 of each entry.
    const size_t entries = (value.size() - 4) / 12;
    std::set<uint64_t> seen;
    for (size_t i = 0; i < entries; ++i) {
        const uint64_t off = get_u64(value.data() + i * 12 + 4);
        // Repeated offsets are read once.
        if (!seen.insert(off).second) continue;
        Partition p;
        // Any unreadable entry rejects the whole pack, so the caller falls back to the next
        // source.
        if (!read_relative(file, run_in, off, p)) return false;
        out.push_back(std::move(p));
    }
    return !out.empty();
}

bool from_footer_links(KLVFile& file, int64_t run_in, const Partition& header, std::vector<Partition>& out) {
    if (header.footer_partition == 0) return false;
    std::vector<Partition> chain;
    std::set<uint64_t> seen;
    uint64_t off = header.footer_partition;
    // For example, footer 5000 links to 2000, which links to 0. Reading 5000, 2000 and 0 stops at
    // offset 0, and reversing gives file order.
    while (chain.size() < kMaxPartitions) {
        Partition p;
        // The `seen` set and the strictly decreasing check each prevent an endless loop.
        if (!seen.insert(off).second || !read_relative(file, run_in, off, p)) return false;
        chain.push_back(p);
        if (off == 0) break;
        // Each link must go backwards, so the walk ends.
        if (p.previous_partition >= off) return false;
        off = p.previous_partition;
    }
    std::reverse(chain.begin(), chain.end());
    out = std::move(chain);
    // The chain counts only when it reaches the header pack itself.
    return !out.empty() && out.front().pos == run_in;
}

void forward_scan(KLVFile& file, const Partition& header, std::vector<Partition>& out) {
    out.assign(1, header);
    if (!file.seek(header.end_of_pack())) return;
    KLHeader h;
    // Walks every KLV by its length and keeps the packs that parse. It stops at the first
    // unreadable KL or at the partition cap.
    while (out.size() < kMaxPartitions && file.read_kl(h)) {
        if (is_partition_pack(h.key)) {
            Partition p;
            if (read_partition_at(file, h.key_pos, p)) out.push_back(std::move(p));
        }
        if (!file.skip_value(h)) break;
    }
}

}  // namespace

bool read_partitions(KLVFile& file, std::vector<Partition>& out) {
    out.clear();
    Partition header;
    if (!find_header(file, header)) return false;
    // The header key's position is the base that every stored offset is added to.
    const int64_t run_in = header.pos;
    std::vector<Partition> list;
    if (!from_rip(file, run_in, list)) {
        list.clear();
        if (!from_footer_links(file, run_in, header, list)) {
            list.clear();
            forward_scan(file, header, list);
        }
    }
    std::sort(list.begin(), list.end(), [](const Partition& a, const Partition& b) { return a.pos < b.pos; });
    // When a source did not list the header, it is put first so the result always starts with it.
    if (list.empty() || list.front().pos != run_in) list.insert(list.begin(), header);
    out = std::move(list);
    return true;
}

}  // namespace mxf
