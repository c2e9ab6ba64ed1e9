// The ADL payloads of the initial list upload.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace MSN {

// The server refuses larger ADL payloads.
inline constexpr std::size_t kMaxListPacket = 7400;

// <ml l="1"><d n="domain"><c n="user" l="bits" t="1"/>...</d>...</ml>, split into packets of at
// most maxPacket bytes. Only the forward, allow and block bits are uploaded; allow is dropped
// when block is set (the server refuses both); entries without bits, and addresses the Passport
// rules refuse (spaces, control characters, ...), are left out. An empty map gives one empty
// <ml l="1"></ml>.
std::vector<std::string> formatListUpload(const std::map<std::string, int>& contacts,
                                          std::size_t maxPacket = kMaxListPacket);

}  // namespace MSN
