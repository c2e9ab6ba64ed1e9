/*
 * Turns the program's argument list into a parsed_arguments record and supplies the usage and help
 * texts. parse_arguments walks the arguments once. Flags set fields of options, and the plugin
 * path comes either from the next argument or from after "=". Exactly one bare argument is taken
 * as the sign-in name, checked by is_sign_in_name. The first problem ends the walk with
 * outcome::error and a message, and --help ends it at once with outcome::help. help_text builds
 * its command section from commands_help, so /help and --help show the same list.
 */
#include "arguments.h"

namespace mslm_chat {

parsed_arguments parse_arguments(const std::vector<std::string>& args) {
    parsed_arguments parsed;
    // Records the message on parsed and returns parsed by value, so each failure below is a single
    // `return fail(...)`.
    const auto fail = [&](std::string message) {
        parsed.result = parsed_arguments::outcome::error;
        parsed.error = std::move(message);
        return parsed;
    };
    // These reject a second --plugin or a second name; the flag options may repeat freely.
    bool plugin_given = false;
    bool name_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help returns before later arguments are looked at: `--help --bogus` gives help, while
        // `--bogus --help` fails on the unknown option first.
        if (arg == "--help" || arg == "-h") {
            parsed.result = parsed_arguments::outcome::help;
            return parsed;
        }
        if (arg == "--json") {
            parsed.chosen.json = true;
        } else if (arg == "--offline") {
            parsed.chosen.offline = true;
        } else if (arg == "--timestamps") {
            parsed.chosen.timestamps = true;
        } else if (arg == "--keep-offline-messages") {
            parsed.chosen.keep_offline_messages = true;
        } else if (arg == "--plugin" || arg.rfind("--plugin=", 0) == 0) {
            if (plugin_given)
                return fail("--plugin given twice");
            std::string path;
            if (arg == "--plugin") {
                // Without this check, a trailing `--plugin` would index past the end of args.
                if (i + 1 == args.size())
                    return fail("--plugin needs a PATH");
                // The pre-increment consumes the path, so the loop does not see it again as a
                // name; a path starting with '-' is taken as it stands.
                path = args[++i];
            } else {
                // 9 is the length of "--plugin=", so "--plugin=/x/lib.so" yields "/x/lib.so".
                path = arg.substr(9);
            }
            // Both "--plugin=" and `--plugin ""` arrive here with an empty path.
            if (path.empty())
                return fail("--plugin needs a PATH");
            parsed.chosen.plugin_path = path;
            plugin_given = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else {
            if (name_given)
                return fail("one SIGN-IN-NAME only (the password is read from MSLM_PASSWORD "
                            "or asked for, never given as an argument)");
            if (!is_sign_in_name(arg))
                return fail("not a sign-in name: " + arg);
            parsed.chosen.sign_in_name = arg;
            name_given = true;
        }
    }
    // Only a run with a sign-in name gets outcome::run; parsed.result otherwise keeps its default
    // of error.
    if (!name_given)
        return fail("SIGN-IN-NAME is missing");
    parsed.result = parsed_arguments::outcome::run;
    return parsed;
}

bool is_sign_in_name(const std::string& name) {
    // The byte test rejects space, control bytes and DEL, and also every byte above 0x7E. Where
    // char is signed those bytes are negative and caught by `<= ' '`; where it is unsigned they
    // are caught by `> '~'`.
    if (name.empty() || name.size() > 129)
        return false;
    for (const char c : name)
        if (c <= ' ' || c > '~')
            return false;
    const std::size_t at = name.find('@');
    if (at == 0 || at == std::string::npos || name.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = name.substr(at + 1);
    const std::size_t dot = domain.find('.');
    return dot != std::string::npos && dot != 0 && domain.back() != '.';
}

std::string usage_line() {
    return "usage: mslm-chat [--json] [--offline] [--timestamps] [--keep-offline-messages]\n"
           "                 [--plugin PATH] SIGN-IN-NAME";
}

std::string commands_help() {
    return R"(Commands, one a line:
  /status online|away|busy|invisible|offline   ask for your status (offline signs out)
  /psm TEXT                                    set your personal message (/psm alone clears it)
  /contacts                                    list your contacts, online ones first
  /msg SIGN-IN-NAME TEXT                       send TEXT (the rest of the line) to a contact
                                               alone; before the contact list is in, it waits
  /reply TEXT                                  send TEXT where the last message came from (a
                                               contact, or a group)
  /g N TEXT                                    send TEXT into group N (a conversation with
                                               several contacts, numbered as they appear)
  /nudge SIGN-IN-NAME                          send a nudge
  /typing SIGN-IN-NAME                         send a typing notice
  /help                                        this list
  /quit                                        wait for text still on its way (at most 30 s),
                                               sign out and exit (as do end of input, Ctrl-C,
                                               SIGTERM and SIGHUP)
)";
}

std::string help_text() {
    // Each raw string starts with a newline, so the parts join as separate paragraphs.
    return usage_line() + "\n"
R"(
A console host for the mslm plugin: signs SIGN-IN-NAME in to MSN and lets you chat.

Options:
  --json          print every event of the plugin as one JSON object a line, /contacts as one
                  JSON object per contact and {"contacts_end":N}, and errors as {"error":"..."}
                  as well as on standard error; nothing else goes to standard output
  --offline       do not sign in at start (use /status to sign in later)
  --timestamps    start each readable line with the time
  --keep-offline-messages
                  leave offline messages on the server instead of fetching and showing them
  --plugin PATH   the plugin library to load (default: the one installed or built with this
                  program, found from the program's own place)
  --help          this text

The password comes from the environment variable MSLM_PASSWORD or, when that is unset, from a
prompt that does not echo. It is never taken from the command line.

)" + commands_help() + R"(
The exit status is 0 when every text went out, 1 when one was not sent (each is named) or the
program could not start, 2 for bad arguments.

Settings of the plugin, from the environment:
  MSLM_SERVER          host[:https-port] of a server that offers everything (sets the four below)
  MSLM_DISPATCH_HOST   dispatch server host name (port 1863)
  MSLM_LOGIN_URL       token service URL
  MSLM_CONTACTS_URL    address book base URL
  MSLM_OIM_URL         offline message service URL
  MSLM_CA_FILE         extra trusted root certificates (PEM)
  MSLM_OUTCOME_EVENTS  1 (this program sets it unless you do): say whether each text went out
  MSLM_OFFLINE_MESSAGES
                       fetch (this program sets it unless you do, or --keep-offline-messages):
                       fetch offline messages and show them
)";
}

} // namespace mslm_chat
