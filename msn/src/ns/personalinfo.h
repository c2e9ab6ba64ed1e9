// The UUX/UBX payload: personal message and current media.
#pragma once

#include <msn/util.h>

#include <string>

namespace MSN {

// <Data><PSM>..</PSM><CurrentMedia>..</CurrentMedia><MachineGuid>..</MachineGuid></Data>,
// every value XML-escaped.
std::string formatPersonalStatus(const personalInfo& info, const std::string& machineGuid);
// False when the payload is not a well-formed <Data> document.
bool parsePersonalStatus(const std::string& payload, personalInfo& out);

}  // namespace MSN
