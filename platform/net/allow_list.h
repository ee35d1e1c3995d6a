// Peer allow-lists of the servers: entries of up to four dotted decimal
// numbers with an optional "/prefix" ("127.0.0.1", "192.168/16",
// "10.0.0.0/8"), separated by spaces, commas or semicolons.  Numbers not
// given count 0 and an entry without a prefix is one address (/32).  The
// reading is strict: an octet above 255, a prefix above 32, a fifth number,
// an empty number or any other character makes the whole list malformed,
// and an empty or malformed list admits nobody.
#pragma once

#include <array>
#include <cstdint>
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
    const Entry& entry(int i) const { return entries_[static_cast<size_t>(i)]; }

private:
    std::array<Entry, kMaxEntries> entries_{};
    int count_ = 0;
    bool malformed_ = false;
};

}  // namespace brevant
