/*
 * Maps each BuddyStatus to its three-letter status code and back through one table indexed by the
 * enum's integer value. Values or codes outside the table throw.
 */
#include <msn/buddy.h>

#include <stdexcept>

namespace MSN {

namespace {
const char* const kStatusCodes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
}

std::string buddyStatusToString(BuddyStatus s)
{
    int i = static_cast<int>(s);
    if (i < 0 || i >= 8) throw std::out_of_range("Unknown status!");
    return kStatusCodes[i];
}

BuddyStatus buddyStatusFromString(std::string s)
{
    // Codes are compared exactly, so case matters.
    for (int i = 0; i < 8; ++i)
        if (s == kStatusCodes[i]) return static_cast<BuddyStatus>(i);
    throw std::runtime_error("Unknown status!");
}

}  // namespace MSN
