/*
 * Turns one typed line into either a command or an error message. parse_command strips a trailing
 * CR, rejects NUL bytes, takes the first word with take_word and dispatches on it. Each branch
 * pulls its own arguments off the remaining text the same way, so words are split on any run of
 * spaces and tabs while free text keeps its inner blanks. failure and success wrap the two
 * outcomes in a parsed_command, and with_contact checks the sign-in name shared by /msg, /nudge
 * and /typing. User input quoted in errors goes through printable.
 */
#include "command_parser.h"

#include "arguments.h"
#include "terminal_text.h"
#include "host/network.h"

#include <utility>

namespace mslm_chat {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the first word of `rest`, skipping the blanks before it and after it.
std::string take_word(std::string& rest) {
    // Only space and tab count as blanks. The blanks after the word are consumed too, so `rest`
    // starts at the next word or is empty; for example "  /msg  a@b hi" yields "/msg" and leaves
    // "a@b hi".
    std::size_t start = 0;
    while (start < rest.size() && is_blank(rest[start]))
        ++start;
    std::size_t end = start;
    while (end < rest.size() && !is_blank(rest[end]))
        ++end;
    std::string word = rest.substr(start, end - start);
    while (end < rest.size() && is_blank(rest[end]))
        ++end;
    rest.erase(0, end);
    return word;
}

// The result's command stays at kind none. Callers test error.empty() to tell success from
// failure, and every call here passes a non-empty message.
parsed_command failure(std::string message) {
    parsed_command result;
    result.error = std::move(message);
    return result;
}

parsed_command success(command c) {
    parsed_command result;
    result.parsed = std::move(c);
    return result;
}

struct status_word {
    const char* word;
    std::int32_t code;
};

// These are the only words /status accepts, matched exactly and case-sensitively, each mapped to
// the host's status code.
constexpr status_word status_words[] = {
    {"online", kel::status_online}, {"away", kel::status_away},
    {"busy", kel::status_busy},     {"invisible", kel::status_invisible},
    {"offline", kel::status_offline},
};

// The contact argument of /msg, /nudge and /typing.
parsed_command with_contact(command_kind kind, const std::string& name, const char* usage) {
    // An empty name means nothing followed the command word; any other name must pass
    // is_sign_in_name.
    if (name.empty())
        return failure(std::string("missing SIGN-IN-NAME: ") + usage);
    if (!is_sign_in_name(name))
        return failure("not a sign-in name: " + printable(name));
    command c;
    c.kind = kind;
    c.contact = name;
    return success(std::move(c));
}

} // namespace

parsed_command parse_command(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // This is checked before any dispatch, so no command's text or contact ever holds a NUL byte.
    if (line.find('\0') != std::string::npos)
        return failure("the line holds a NUL byte");
    std::string rest = line;
    const std::string word = take_word(rest);
    // An empty line or one of only blanks is a no-op: kind none with no error.
    if (word.empty())
        return success(command{});
    if (word[0] != '/')
        return failure("not a command (commands start with /; /help lists them): " +
                       printable(word));

    if (word == "/status") {
        const std::string value = take_word(rest);
        if (value.empty())
            return failure("missing status: /status online|away|busy|invisible|offline");
        // Extra words after the status are rejected rather than ignored.
        if (!rest.empty())
            return failure("too many arguments: /status online|away|busy|invisible|offline");
        for (const status_word& s : status_words) {
            if (value == s.word) {
                command c;
                c.kind = command_kind::status;
                c.status = s.code;
                return success(std::move(c));
            }
        }
        return failure("unknown status " + printable(value) +
                       ": /status online|away|busy|invisible|offline");
    }
    if (word == "/psm") {
        command c;
        c.kind = command_kind::psm;
        // /psm takes the rest as it is, even when empty, so "/psm" alone yields an empty text.
        c.text = rest;
        return success(std::move(c));
    }
    if (word == "/contacts" || word == "/quit" || word == "/help") {
        if (!rest.empty())
            return failure(word + " takes no arguments");
        command c;
        c.kind = word == "/quit"   ? command_kind::quit
                 : word == "/help" ? command_kind::help
                                   : command_kind::contacts;
        return success(std::move(c));
    }
    if (word == "/reply") {
        if (rest.empty())
            return failure("missing TEXT: /reply TEXT");
        command c;
        c.kind = command_kind::reply;
        c.text = rest;
        return success(std::move(c));
    }
    if (word == "/g") {
        const std::string number = take_word(rest);
        if (number.empty())
            return failure("missing N: /g N TEXT");
        // Digits are accumulated by hand. The n > 99999 test runs before each new digit, so at
        // most a six-digit value is built and int cannot overflow; for example "1234567" fails at
        // its seventh digit. Signs and other characters fail too, and 0 ("0", "00") is rejected
        // below because groups are numbered from 1.
        int n = 0;
        for (const char digit : number) {
            if (digit < '0' || digit > '9' || n > 99999)
                return failure("not a group number: " + printable(number) + " (/g N TEXT)");
            n = n * 10 + (digit - '0');
        }
        if (n == 0)
            return failure("not a group number: " + printable(number) + " (/g N TEXT)");
        if (rest.empty())
            return failure("missing TEXT: /g N TEXT");
        command c;
        c.kind = command_kind::group;
        c.group = n;
        c.text = rest;
        return success(std::move(c));
    }
    if (word == "/msg") {
        const std::string name = take_word(rest);
        parsed_command result = with_contact(command_kind::msg, name, "/msg SIGN-IN-NAME TEXT");
        // If with_contact failed, its message stands; otherwise the text is added to the command
        // it built.
        if (!result.error.empty())
            return result;
        if (rest.empty())
            return failure("missing TEXT: /msg SIGN-IN-NAME TEXT");
        result.parsed.text = rest;
        return result;
    }
    if (word == "/nudge" || word == "/typing") {
        const bool nudge = word == "/nudge";
        const std::string name = take_word(rest);
        parsed_command result =
            with_contact(nudge ? command_kind::nudge : command_kind::typing, name,
                         nudge ? "/nudge SIGN-IN-NAME" : "/typing SIGN-IN-NAME");
        // The contact check's error takes precedence; only a valid name followed by more words
        // gets this error.
        if (result.error.empty() && !rest.empty())
            return failure(word + " takes one SIGN-IN-NAME");
        return result;
    }
    return failure("unknown command " + printable(word) + " (/help lists them)");
}

} // namespace mslm_chat
