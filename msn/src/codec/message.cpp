/*
 * Parses and rebuilds a message's header block, keeping header fields in their order and matching
 * names without regard to ASCII case. A Message holds a Headers list and a body; asString writes
 * the headers followed by the body. Every font and colour accessor reads or rewrites one KEY=value
 * item of the X-MMS-IM-Format header through formatField and setFormatField. Because of that,
 * setters keep the other items in place and append new keys at the end. Colours are stored in
 * blue-green-red hex order and are converted to and from red, green, blue here.
 */
#include <msn/message.h>

#include "codec/text.h"

#include <msn/util.h>

#include <cstdio>
#include <cstdlib>

namespace MSN {

// Splits raw at CRLF and stops at the first empty line or the end of the input. Each line with a
// colon becomes one (name, value) pair; the value loses its leading spaces and tabs but keeps any
// trailing ones. Duplicate names are all kept, in order. Example: "Content-Type:
// text/plain\r\n\r\nbody" gives one field ("Content-Type", "text/plain") and never reaches "body".
Message::Headers::Headers(const std::string& raw)
{
    std::size_t pos = 0;
    while (pos < raw.size()) {
        std::size_t end = raw.find("\r\n", pos);
        if (end == std::string::npos) end = raw.size();
        std::string line = raw.substr(pos, end - pos);
        // When no CRLF remains, end is raw.size(), so pos moves past the end and the loop stops.
        pos = end + 2;
        if (line.empty()) break;  // the blank line ends the block
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;  // not a header: skipped
        std::size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        fields.emplace_back(line.substr(0, colon), line.substr(v));
    }
}

std::string Message::Headers::asString() const
{
    std::string out;
    // Each field is written as "name: value" with one space. A final extra CRLF closes the block,
    // so an empty field list yields just "\r\n".
    for (const auto& f : fields) out += f.first + ": " + f.second + "\r\n";
    return out + "\r\n";
}

// Returns the first field whose name matches case-insensitively. A missing field and an empty
// value both give an empty string, so callers cannot tell them apart.
std::string Message::Headers::operator[](const std::string header) const
{
    for (const auto& f : fields)
        if (equalsNoCase(f.first, header)) return f.second;
    return {};
}

// Overwrites the first matching field in place, keeping its position and its original name
// spelling; later duplicates are left unchanged. A name not yet present is appended at the end.
void Message::Headers::setHeader(const std::string header, const std::string value)
{
    for (auto& f : fields)
        if (equalsNoCase(f.first, header)) {
            f.second = value;
            return;
        }
    fields.emplace_back(header, value);
}

// The body is moved in. mimeHeader is parsed by the Headers constructor, so anything after its
// blank line is dropped rather than added to the body.
Message::Message(std::string body_, std::string mimeHeader) : body(std::move(body_)), header(mimeHeader) {}

std::string Message::asString() const { return header.asString() + body; }

std::string Message::operator[](const std::string name) const { return header[name]; }

void Message::setHeader(const std::string name, const std::string value) { header.setHeader(name, value); }

// X-MMS-IM-Format is "KEY=value; KEY=value".
std::string Message::formatField(const std::string& key) const
{
    // Splits the header value at ';' and strips leading spaces from each item. It returns what
    // follows the first '=' of the first item whose key matches case-insensitively. Example:
    // "FN=Arial; EF=B" with key "ef" gives "B". Items without '=' are skipped, and a missing key
    // gives an empty string.
    std::string format = header["X-MMS-IM-Format"];
    std::size_t pos = 0;
    while (pos < format.size()) {
        std::size_t end = format.find(';', pos);
        if (end == std::string::npos) end = format.size();
        std::string item = format.substr(pos, end - pos);
        pos = end + 1;
        std::size_t b = item.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        item = item.substr(b);
        std::size_t eq = item.find('=');
        if (eq != std::string::npos && equalsNoCase(item.substr(0, eq), key)) return item.substr(eq + 1);
    }
    return {};
}

// Rebuilds the header value from its items, joined by "; ", and drops blank items. Every item
// whose key matches becomes key=value, written with the caller's key spelling. When nothing
// matched, the pair is appended. Example: "FN=Arial; EF=B" with ("CO", "0000ff") gives "FN=Arial;
// EF=B; CO=0000ff".
void Message::setFormatField(const std::string& key, const std::string& value)
{
    std::string format = header["X-MMS-IM-Format"];
    std::string out;
    bool replaced = false;
    std::size_t pos = 0;
    while (pos < format.size()) {
        std::size_t end = format.find(';', pos);
        if (end == std::string::npos) end = format.size();
        std::string item = format.substr(pos, end - pos);
        pos = end + 1;
        std::size_t b = item.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        item = item.substr(b);
        std::size_t eq = item.find('=');
        if (eq != std::string::npos && equalsNoCase(item.substr(0, eq), key)) {
            item = key + "=" + value;
            replaced = true;
        }
        out += (out.empty() ? "" : "; ") + item;
    }
    if (!replaced) out += (out.empty() ? "" : "; ") + key + "=" + value;
    header.setHeader("X-MMS-IM-Format", out);
}

// FN is kept percent-encoded, so the name is decoded on read and encoded on write.
std::string Message::getFontName() const { return decodeURL(formatField("FN")); }

void Message::setFontName(const std::string& fontName) { setFormatField("FN", encodeURL(fontName)); }

// CO is hex in blue-green-red order. Only its last six digits count, a shorter value is
// zero-padded on the left, and the result is {red, green, blue}. Example: "ff" becomes "0000ff",
// which gives red 255, green 0, blue 0.
std::vector<int> Message::getColor() const
{
    std::string bgr = formatField("CO");
    if (bgr.size() > 6) bgr = bgr.substr(bgr.size() - 6);
    bgr.insert(0, 6 - bgr.size(), '0');
    long v = std::strtol(bgr.c_str(), nullptr, 16);
    return {static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
}

std::string Message::getColorAsHTMLString() const
{
    std::vector<int> c = getColor();
    char buf[8];
    // The components are printed red first, the reverse of CO. Six hex digits plus the terminator
    // fit in the 8-byte buffer.
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", c[0] & 0xFF, c[1] & 0xFF, c[2] & 0xFF);
    return buf;
}

void Message::setColor(std::vector<int> color)
{
    // A vector without exactly three elements is ignored.
    if (color.size() == 3) setColor(color[0], color[1], color[2]);
}

void Message::setColor(std::string color)
{
    // Expects RRGGBB hex; any other length is ignored. Example: "ff8000" gives red 255, green 128,
    // blue 0.
    if (color.size() != 6) return;
    long v = std::strtol(color.c_str(), nullptr, 16);
    setColor(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
}

void Message::setColor(int red, int green, int blue)
{
    char buf[8];
    // Each component is masked to its low byte and written blue first. Example: red 255, green
    // 128, blue 0 gives CO=0080ff.
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", blue & 0xFF, green & 0xFF, red & 0xFF);
    setFormatField("CO", buf);
}

int Message::getFontEffects() const
{
    int effects = 0;
    // Each of the letters B, I, U and S sets its flag. Other characters are ignored, and repeated
    // letters change nothing.
    for (char c : formatField("EF")) {
        if (c == 'B') effects |= BOLD_FONT;
        if (c == 'I') effects |= ITALIC_FONT;
        if (c == 'U') effects |= UNDERLINE_FONT;
        if (c == 'S') effects |= STRIKETHROUGH_FONT;
    }
    return effects;
}

void Message::setFontEffects(int effects)
{
    std::string ef;
    if (effects & BOLD_FONT) ef += 'B';
    if (effects & ITALIC_FONT) ef += 'I';
    if (effects & UNDERLINE_FONT) ef += 'U';
    if (effects & STRIKETHROUGH_FONT) ef += 'S';
    // Letters are written in the fixed order B, I, U, S. With no flags set, EF is written with an
    // empty value rather than removed.
    setFormatField("EF", ef);
}

Message::CharacterSet Message::getFontCharacterSet() const
{
    std::string cs = formatField("CS");
    // CS is read as hex and cut to one byte; a missing or non-hex value gives 0.
    return static_cast<CharacterSet>(std::strtol(cs.c_str(), nullptr, 16) & 0xFF);
}

void Message::setFontCharacterSet(CharacterSet cs)
{
    char buf[4];
    // Written as lowercase hex without padding. One byte needs at most two digits, which fit in
    // buf together with the terminator.
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(cs) & 0xFF);
    setFormatField("CS", buf);
}

Message::FontFamily Message::getFontFamily() const
{
    std::string pf = formatField("PF");
    // PF is two digits, family then pitch. Any other length, or a digit outside
    // FF_DONTCARE..FF_DECORATIVE, gives FF_DONTCARE.
    int family = pf.size() == 2 ? pf[0] - '0' : 0;
    return family >= FF_DONTCARE && family <= FF_DECORATIVE ? static_cast<FontFamily>(family) : FF_DONTCARE;
}

Message::FontPitch Message::getFontPitch() const
{
    std::string pf = formatField("PF");
    // Reads the second digit of PF; a wrong length or an out-of-range digit gives DEFAULT_PITCH.
    int pitch = pf.size() == 2 ? pf[1] - '0' : 0;
    return pitch >= DEFAULT_PITCH && pitch <= VARIABLE_PITCH ? static_cast<FontPitch>(pitch) : DEFAULT_PITCH;
}

void Message::setFontFamilyAndPitch(FontFamily family, FontPitch pitch)
{
    // The two numbers are concatenated in decimal; the readers above only accept the result when
    // it is exactly two characters long.
    setFormatField("PF", std::to_string(static_cast<int>(family)) + std::to_string(static_cast<int>(pitch)));
}

// True only when RL is exactly "1".
bool Message::isRightAligned() const { return formatField("RL") == "1"; }

}  // namespace MSN
