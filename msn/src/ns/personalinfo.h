// The UUX/UBX payload: personal message and current media.
#pragma once

#include <msn/util.h>

#include <string>

namespace MSN {

// <Data><PSM>..</PSM><CurrentMedia>..</CurrentMedia><MachineGuid>..</MachineGuid></Data>,
// every value XML-escaped (and made valid XML text).
std::string formatPersonalStatus(const personalInfo& info, const std::string& machineGuid);
// False when the payload is not a well-formed <Data> document. Text that is not UTF-8 is
// replaced.
bool parsePersonalStatus(const std::string& payload, personalInfo& out);

}  // namespace MSN
