/*
 * Builds and reads the XML personal-status payload. formatPersonalStatus joins the media fields
 * with kSep and XML-escapes each value into a <Data> document. parsePersonalStatus loads that
 * document with pugixml, splits CurrentMedia on the same kSep and maps the fields back by
 * position. A false return leaves `out` unchanged.
 */
#include "ns/personalinfo.h"

#include "codec/text.h"

#include <pugixml.hpp>

namespace MSN {

namespace {
// CurrentMedia separates its fields with the two characters backslash and zero.
const std::string kSep = "\\0";
}

std::string formatPersonalStatus(const personalInfo& info, const std::string& machineGuid)
{
    std::string media;
    if (info.mediaIsEnabled) {
        // The Enabled field is always written as "1", and disabled media gives an empty
        // CurrentMedia. For example, app "A", type "Music", format "{0}" and one line "x" give
        // A\0Music\01\0{0}\0x\0\0, ending in an extra separator.
        media = info.mediaApp + kSep + info.mediaType + kSep + "1" + kSep + info.mediaFormat + kSep;
        for (const std::string& line : info.mediaLines) media += line + kSep;
        media += kSep;
    }
    return "<Data><PSM>" + xmlEscape(info.PSM) + "</PSM><CurrentMedia>" + xmlEscape(media) +
           "</CurrentMedia><MachineGuid>" + xmlEscape(machineGuid) + "</MachineGuid></Data>";
}

bool parsePersonalStatus(const std::string& payload, personalInfo& out)
{
    pugi::xml_document doc;
    // Only a malformed document or a missing <Data> fails the parse; a missing PSM or CurrentMedia
    // child just yields empty text.
    if (!doc.load_buffer(payload.data(), payload.size(), pugi::parse_default, pugi::encoding_utf8)) return false;
    pugi::xml_node data = doc.child("Data");
    if (!data) return false;
    personalInfo info;
    info.PSM = toValidUtf8(data.child("PSM").text().get());
    std::string media = toValidUtf8(data.child("CurrentMedia").text().get());
    std::vector<std::string> fields;
    std::size_t pos = 0;
    // An empty media string gives no fields. A\0Music\01\0{0}\0x\0\0 splits into A, Music, 1, {0},
    // x, "", "".
    while (!media.empty()) {
        std::size_t sep = media.find(kSep, pos);
        fields.push_back(media.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
        if (sep == std::string::npos) break;
        pos = sep + kSep.size();
    }
    // App, Type, Enabled, Format, then the lines; the list ends with empty fields.
    if (fields.size() >= 4) {
        info.mediaApp = fields[0];
        info.mediaType = fields[1];
        info.mediaIsEnabled = fields[2] == "1";
        info.mediaFormat = fields[3];
        std::size_t end = fields.size();
        while (end > 4 && fields[end - 1].empty()) --end;
        info.mediaLines.assign(fields.begin() + 4, fields.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The result is built in a local and moved into `out` only after parsing succeeds.
    out = std::move(info);
    return true;
}

}  // namespace MSN
