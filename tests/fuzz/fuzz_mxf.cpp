// MXF open, frame index, frame and sound reads, and the colour save: a
// refused save leaves the file byte-identical; a save changes bytes only
// inside the header metadata (and the header partition's HeaderByteCount,
// grown to cover it) and never the frame index.
#include "fuzz_util.h"

#include "mxf/klv/klv_file.h"
#include "mxf/klv/partition.h"
#include "mxf/mxf_info.h"
#include "mxf/mxf_parser.h"

namespace {

// Where the HeaderByteCount of the partition holding the header metadata
// is stored; -1 when there is none.
int64_t header_byte_count_at(const std::string& path) {
    mxf::KLVFile f;
    std::vector<mxf::Partition> parts;
    if (!f.open(path.c_str(), false) || !mxf::read_partitions(f, parts)) return -1;
    for (const mxf::Partition& p : parts)
        if (p.header_byte_count != 0) return p.pos + 16 + p.llen + 32;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One byte picks the colour values, and the rest, at least one byte, is the file.
    if (size < 2) return 0;
    static const std::string path = fuzz::scratch("in.mxf");
    const uint8_t choice = data[0];
    fuzz::write(path, data + 1, size - 1);
    auto opened = create_mxf_info(path.c_str(), nullptr);
    if (!opened) return 0;
    auto* info = static_cast<MXFInfo*>(opened.get());
    for (unsigned t = 0; t < info->tracks(); ++t) {
        orvex_track_info record;
        info->track_info(t, &record);
    }
    MXFReader* model = info->reader();
    std::vector<std::pair<uint64_t, uint64_t>> index;
    // Frame index of track 0, capped at 4096 frames, taken before the save so it can be compared
    // after reopening.
    for (size_t f = 0; f < model->frames() && f < 4096; ++f)
        index.emplace_back(model->sample_offset(0, f, 1), model->sample_size(0, f));
    if (auto reader = create_mxf_reader(path.c_str(), opened.get()))
        for (int i = 0; i < 8 && reader->read(0); ++i) {
        }

    const auto before = fuzz::read(path);
    // Without header metadata, the range allowed to change starts at 0.
    const int64_t start = model->header_metadata() ? model->header_metadata()->start() : 0;
    const int64_t end = model->end_of_header_metadata();
    const int64_t count_at = header_byte_count_at(path);
    orvex_mxf_meta m{};
    orvex_property get{orvex_prop_mxf_meta, &m};
    info->get_property(&get);
    // The other fields keep what get_property just read from the file, except the colour range,
    // which is marked absent.
    m.color_range = orvex_mxf_absent;
    // Bits 0-1 choose the primaries and bits 2-3 the transfer; bit 6 adds display values and bit 7
    // luma values.
    m.primaries = choice % 4;
    m.transfer = (choice >> 2) % 4;
    if (choice & 0x40) m.display = {1, 8500, 39850, 6550, 2300, 35400, 14600};
    if (choice & 0x80) m.luma = {1, 10000000, 1, 50};
    orvex_property apply{orvex_prop_mxf_apply, &m};
    const int result = info->set_property(&apply);
    const auto after = fuzz::read(path);
    // The save must fit in place: accepted or refused, the file keeps its length.
    fuzz::check(after.size() == before.size(), "a colour save changed the file's length");
    if (result != 0) {
        fuzz::check(after == before, "a refused colour save changed the file");
        return 0;
    }
    // A changed byte must lie in [start, end) or in the 8 bytes of HeaderByteCount at count_at.
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && (int64_t(i) < start || int64_t(i) >= end) &&
            (int64_t(i) < count_at || int64_t(i) >= count_at + 8)) {
            std::fprintf(stderr, "byte %zu changed; header metadata [%lld, %lld)\n", i, (long long)start, (long long)end);
            fuzz::check(false, "a colour save changed bytes outside the header metadata");
        }
    auto again = create_mxf_info(path.c_str(), nullptr);
    fuzz::check(again != nullptr, "a saved file does not open");
    auto* model2 = static_cast<MXFInfo*>(again.get())->reader();
    // Each frame must keep its offset and size.
    for (size_t f = 0; f < index.size(); ++f)
        fuzz::check(model2->sample_offset(0, f, 1) == index[f].first && model2->sample_size(0, f) == index[f].second,
                    "a colour save changed the frame index");
    return 0;
}
