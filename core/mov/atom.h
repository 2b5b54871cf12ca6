// Base of every QuickTime atom: header values, raw payload, ordered children
// with a FourCC lookup, and the parent link. Trees are read once from a
// Reader, edited in memory and written back over the same file in one pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Reader;
class MOVAtom;

using AtomCreateFn = std::shared_ptr<MOVAtom> (*)(int id, long long position, long long size, MOVAtom* parent);

// One child header as found in a file, already checked against its parent.
struct AtomHeader {
    int id = 0;
    long long start = 0;   // file offset of the first header byte
    long long size = 0;    // total size, header included; 0 only for a last top-level mdat
    int header_size = 8;   // 16 when a 64-bit size followed the FourCC
    bool zero_fill = false;  // an all-zero header filling the rest of its container
};

class MOVAtom {
public:
    MOVAtom(int id, long long position, long long size, MOVAtom* parent);
    virtual ~MOVAtom();
    MOVAtom(const MOVAtom&) = delete;
    MOVAtom& operator=(const MOVAtom&) = delete;

    static std::shared_ptr<MOVAtom> create(int id, long long position, long long size, MOVAtom* parent);

    virtual bool read(Reader* reader);
    virtual void write(FILE* stream);
    virtual void grow(long long delta, bool propagate);

    int id() const { return id_; }
    long long position() const { return position_; }
    long long size() const { return size_; }
    unsigned char* data() { return data_.empty() ? nullptr : data_.data(); }
    const unsigned char* data() const { return data_.empty() ? nullptr : data_.data(); }
    size_t data_size() const { return data_.size(); }
    std::vector<unsigned char>& payload() { return data_; }
    const std::vector<unsigned char>& payload() const { return data_; }
    // Spelling kept on purpose: callers use this name.
    unsigned childs() const { return static_cast<unsigned>(children_.size()); }
    const std::vector<std::shared_ptr<MOVAtom>>& children() const { return children_; }
    MOVAtom* get_parent() const { return parent_; }
    void set_parent(MOVAtom* parent) { parent_ = parent; }
    bool qt() const { return qt_; }
    void enable_qt(bool qt) { qt_ = qt; }

    uint8_t version() const { return version_; }
    void set_version(uint8_t v) { version_ = v; }
    // The three flag bytes as one 24-bit value.
    uint32_t flags() const { return (uint32_t(flags_[0]) << 16) | (uint32_t(flags_[1]) << 8) | flags_[2]; }
    void set_flags(uint32_t f);

    // Bytes of the header on disk: 8, or 16 for the 64-bit size form (0 for the root).
    int header_size() const { return header_size_; }
    void set_header_size(int n) { header_size_ = n; }
    // Keeps a size field of 0 on write (an all-zero filler header).
    void set_zero_header(bool z) { zero_header_ = z; }

    MOVAtom* get_child(int id) const;
    MOVAtom* get_child(unsigned index) const;

    void push_back(std::shared_ptr<MOVAtom> child, bool propagate);
    void push_front(std::shared_ptr<MOVAtom> child, bool propagate);
    void insert_after(std::shared_ptr<MOVAtom> child, int id);
    std::shared_ptr<MOVAtom> erase(int id, bool shrink);
    std::shared_ptr<MOVAtom> erase(MOVAtom* child);
    std::shared_ptr<MOVAtom> erase(std::list<MOVAtom*> children);

    bool read_version_and_flags(Reader* reader);
    void write_version_and_flags(FILE* stream);
    void read_corrupted(Reader* reader, unsigned n);
    void write_header(FILE* stream);
    void write_data(FILE* stream);

    // --- Reading children (shared by every atom that holds child atoms) ---
    // Reads the next child header at the reader's position and checks it
    // against `end`, the end of this atom's data: sizes 2..7, a 64-bit size
    // that does not fit, and a child reaching past `end` are rejected.
    // `top_level` allows the size-0 "to the end of the file" form and lets a
    // media-data or filler atom reach past the end of a truncated file.
    bool read_child_header(Reader* reader, long long end, AtomHeader* header, bool top_level) const;
    // Creates the child (through `create`, the factory by default), copies
    // `qt`, reads it and checks that the reader stands at its declared end.
    // Typed atoms that cannot take a 64-bit header are kept raw. Null on failure.
    std::shared_ptr<MOVAtom> read_child(Reader* reader, const AtomHeader& header, AtomCreateFn create = nullptr);
    // Appends a child that was just read, optionally registering it; no size change.
    void adopt(std::shared_ptr<MOVAtom> child, bool register_child);
    // Changes whenever a child is added or removed.
    unsigned long long child_edits() const { return child_edits_; }

    // Raw payloads larger than this are refused rather than loaded.
    static constexpr long long kMaxRawPayload = 256ll << 20;
    // Deeper nesting is refused: real files stay below a dozen levels, and
    // each level of a read is a level of recursion.
    static constexpr int kMaxDepth = 48;

protected:
    void register_child(MOVAtom* child);
    void unregister_child(MOVAtom* child);
    // Checks that the atom lies within the reader's data; records a failure otherwise.
    bool check_extent(Reader* reader) const;
    // True when the reader stands at position + size; records a failure otherwise.
    bool check_end(Reader* reader) const;
    // Refuses to load more than kMaxRawPayload bytes into memory.
    bool check_payload(long long bytes) const;
    // Payload bytes behind the header.
    long long payload_size() const { return size_ - header_size_; }
    // Starts reading a header whose version 1 widens its times to 64 bits:
    // the extent, a size of `narrow_size` (version 0) or `wide_size`
    // (version 1), the version and flags, and a version that fits the size.
    bool read_versioned_start(Reader* reader, long long narrow_size, long long wide_size);
    // A time or duration field of such a header: 64 bits in version 1, else 32.
    uint64_t read_time_field(Reader* reader) const;
    void write_time_field(FILE* stream, uint64_t value) const;
    // Starts reading an atom of one fixed size: the size, then the extent.
    bool read_fixed_start(Reader* reader, long long fixed_size) const;
    // Starts reading a table atom: the extent, at least 16 bytes, version
    // and flags, and a 32-bit count of `entry_size`-byte entries that must fit
    // the payload, checked before the caller allocates anything; `what` names
    // the entries in that failure ("chunk" count larger than the atom).
    bool read_table_start(Reader* reader, unsigned entry_size, const char* what, uint32_t* count);

    int id_;
    long long position_;
    long long size_;
    uint8_t version_ = 0;
    uint8_t flags_[3] = {0, 0, 0};
    std::vector<unsigned char> data_;
    std::vector<std::shared_ptr<MOVAtom>> children_;
    std::map<int, MOVAtom*> child_map_;
    std::set<MOVAtom*> registered_;
    MOVAtom* parent_;
    bool qt_ = true;
    int header_size_ = 8;
    bool zero_header_ = false;
    unsigned long long child_edits_ = 0;
};

// Why the last read on this thread failed ("atom 'trak' at 1234: ...");
// empty after a successful open. Set by the size checks of the tree.
const std::string& atom_read_error();
void clear_atom_read_error();
// Records a failure (the first one of a read wins); returns false.
bool atom_read_fail(const MOVAtom* atom, const std::string& what);
bool atom_read_fail(int id, long long position, const std::string& what);

// Checks that every atom of the tree can be written with its header form
// (a 32-bit size field cannot hold 4 GiB or more). False with a reason
// when a save would write a wrong size.
bool atom_tree_writable(const MOVAtom* root, std::string* problem);
