// Peer allow-lists of the servers: entries of up to four dotted decimal
// numbers with an optional "/prefix" ("127.0.0.1", "192.168/16",
// "10.0.0.0/8"), separated by spaces, commas or semicolons.  An entry
// without a prefix is one address (/32); with fewer than four numbers it
// is read as inet_aton reads it (127.1 is 127.0.0.1, 10.1.2 is 10.1.0.2).
// With a prefix, numbers not given count 0 (192.168/16 is 192.168.0.0/16)
// and the prefix must lie within the numbers given.  The reading is
// strict: an octet above 255, a prefix above 32, a fifth number, an empty
// number, a number with a leading zero (octal to other readers), a lone
// number without a prefix, a short form whose prefix passes its numbers
// ("127.1/32") or any other character makes the whole list malformed, with
// a text that names the entry; an empty or malformed list admits nobody.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

// What every server admits unless told otherwise: loopback only.
inline constexpr char kDefaultAllowList[] = "127.0.0.1/32";

class AllowList {
public:
    static constexpr int kMaxEntries = 256;

    struct Entry {
        uint32_t address = 0;  // first octet in the top byte
        int32_t prefix = 32;
    };

    AllowList() = default;
    // The list of `text`; a malformed text gives the empty list.
    static AllowList parse(std::string_view text);

    // The first octet in the top byte.
    bool admits(uint32_t address) const;
    // True when no peer outside 127.0.0.0/8 is admitted (also for a list
    // that admits nobody): a server of this list need not listen beyond
    // loopback.
    bool loopbackOnly() const;
    int count() const { return count_; }
    bool malformed() const { return malformed_; }
    // Why a malformed list was refused, naming its entry ("the entry
    // \"127.1/32\" has a prefix ..."); empty otherwise.
    const std::string& fault() const { return fault_; }
    const Entry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }

private:
    std::array<Entry, kMaxEntries> entries_{};
    // Characters of the entry a fault shows.
    static constexpr size_t kMaxFaultEntry = 64;

    int count_ = 0;
    bool malformed_ = false;
    std::string fault_;
};

}  // namespace brevant
