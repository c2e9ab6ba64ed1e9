/*
 * Turns a peer script's text into a list of steps. parseScript reads it line by line, drops
 * leading blanks, skips blank and '#' lines, and maps each "C: ", "S: " or "R: " prefix, or the
 * word "close", to a step kind. Only raw steps go through unescape; the others keep their text as
 * written. loadScript reads a whole file and hands it to parseScript.
 */
#include "script.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace MSN::testing {

std::string unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        // \x needs two hex digits after it; "\x4" falls through and yields "x4".
        if (c == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
            continue;
        }
        // Any other escaped character stands for itself, so "\\" gives one backslash.
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

Script parseScript(const std::string& text)
{
    Script script;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        line = line.substr(b);
        // rfind at position 0 tests the prefix; any unmatched line throws and names the line.
        if (line.rfind("C: ", 0) == 0) script.push_back({Step::Kind::client, line.substr(3)});
        else if (line.rfind("S: ", 0) == 0) script.push_back({Step::Kind::server, line.substr(3)});
        else if (line.rfind("R: ", 0) == 0) script.push_back({Step::Kind::raw, unescape(line.substr(3))});
        else if (line == "close") script.push_back({Step::Kind::close, ""});
        else throw std::runtime_error("bad script line: " + line);
    }
    return script;
}

Script loadScript(const std::string& path)
{
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return parseScript(ss.str());
}

}  // namespace MSN::testing
