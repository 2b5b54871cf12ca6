// The header metadata of one partition: the primer pack and every set in
// file order, strong references resolved by instance UID.
#pragma once

#include "mxf/klv/metadata_set.h"
#include "mxf/klv/primer_pack.h"

#include <map>
#include <memory>
#include <vector>

namespace mxf {

class HeaderMetadata {
public:
    // Reads from the primer pack (whose KL is given) up to limit (the end
    // given by the partition's header byte count; 0 when unknown, and then
    // up to the first key that is not header metadata). False when the
    // primer pack or a value cannot be read.
    bool read(KLVFile& file, const KLHeader& primer, int64_t limit);

    PrimerPack& primer() { return primer_; }
    const PrimerPack& primer() const { return primer_; }

    // Sets by instance UID; null when not found.
    MetadataSet* resolve(const UUID& uid) const;
    // The first set of a class (key byte 14), null when none.
    MetadataSet* first_of_class(uint8_t class_byte) const;
    const std::vector<std::unique_ptr<MetadataSet>>& elements() const { return elements_; }

    // Position of the primer key and of the end of the last element read
    // other than trailing fill items.
    int64_t start() const { return start_; }
    int64_t content_end() const { return content_end_; }

    // The tag of an item label: from the primer pack, else a new dynamic tag
    // registered there. False when none can be allocated.
    bool tag_for_item(const UL& item, uint16_t& tag);

    // Serialises the primer and every element up to the last non-fill one,
    // so that it takes exactly room bytes: the gap is closed by a fill item
    // or, below a fill item's size, by widening length fields. False when it
    // does not fit.
    bool serialize_to(uint64_t room, std::vector<uint8_t>& out) const;

private:
    bool serialize_all(std::vector<uint8_t>& out, const std::vector<uint8_t>& extra) const;

    PrimerPack primer_;
    size_t primer_index_ = 0;
    std::vector<std::unique_ptr<MetadataSet>> elements_;  // the primer is a placeholder entry
    std::map<UUID, MetadataSet*> by_uid_;
    size_t content_count_ = 0;  // elements before the trailing fill
    int64_t start_ = 0;
    int64_t content_end_ = 0;
};

}  // namespace mxf
