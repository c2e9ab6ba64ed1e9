/*
 * Checks the command-line parser with tables. Each argument list goes to parse_arguments and its
 * outcome is compared. For run rows the chosen flags, plugin path and sign-in name are compared
 * too, and for error rows a fragment must appear inside the message. Further tests cover the
 * display and offline-message flags, is_sign_in_name on accepted and rejected names, and whether
 * help_text mentions the usage line, each slash command and each environment variable.
 */
#include "arguments.h"

#include <gtest/gtest.h>

namespace {

using mslm_chat::parse_arguments;
using mslm_chat::parsed_arguments;
using outcome = parsed_arguments::outcome;

// One row: the arguments in order and the expected outcome. The flag, plugin and name fields are
// compared only when result is run, and error only when it is error, so help and error rows leave
// the others empty.
struct argument_case {
    std::vector<std::string> args;
    outcome result;
    bool json;
    bool offline;
    std::string plugin;
    std::string name;
    std::string error;  // a part of the message, for errors
};

// The rows show that options may come before or after the name and that --plugin takes a PATH both
// as the next argument and after "=". Help wins even after a valid name, a second bare argument is
// rejected, and an empty or repeated --plugin is an error.
TEST(Arguments, Table) {
    const argument_case cases[] = {
        {{"alice@example.com"}, outcome::run, false, false, "", "alice@example.com", ""},
        {{"--json", "--offline", "bob@example.com"}, outcome::run, true, true, "",
         "bob@example.com", ""},
        {{"--plugin", "/x/libmslm.so", "bob@example.com"}, outcome::run, false, false,
         "/x/libmslm.so", "bob@example.com", ""},
        {{"bob@example.com", "--plugin=lib.so", "--json"}, outcome::run, true, false, "lib.so",
         "bob@example.com", ""},
        {{"--help"}, outcome::help, false, false, "", "", ""},
        {{"alice@example.com", "-h"}, outcome::help, false, false, "", "", ""},
        {{}, outcome::error, false, false, "", "", "SIGN-IN-NAME is missing"},
        {{"--json"}, outcome::error, false, false, "", "", "SIGN-IN-NAME is missing"},
        {{"alice@example.com", "alice123"}, outcome::error, false, false, "", "",
         "never given as an argument"},
        {{"--plugin"}, outcome::error, false, false, "", "", "--plugin needs a PATH"},
        {{"--plugin=", "a@b.c"}, outcome::error, false, false, "", "", "--plugin needs a PATH"},
        {{"--plugin", "a", "--plugin", "b", "a@b.c"}, outcome::error, false, false, "", "",
         "given twice"},
        {{"--verbose", "a@b.c"}, outcome::error, false, false, "", "", "unknown option --verbose"},
        {{"alice"}, outcome::error, false, false, "", "", "not a sign-in name: alice"},
    };
    for (const argument_case& c : cases) {
        // Labels any failure with the printed argument list, since the rows have no names of their
        // own.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_arguments parsed = parse_arguments(c.args);
        // A wrong outcome makes the field checks meaningless, so ASSERT ends the whole test at the
        // first such row and prints the parser's message.
        ASSERT_EQ(parsed.result, c.result) << parsed.error;
        if (c.result == outcome::error) {
            // Matches by substring, so the wording around the fragment may change; an empty
            // fragment would match any message.
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        } else if (c.result == outcome::run) {
            EXPECT_EQ(parsed.chosen.json, c.json);
            EXPECT_EQ(parsed.chosen.offline, c.offline);
            EXPECT_EQ(parsed.chosen.plugin_path, c.plugin);
            EXPECT_EQ(parsed.chosen.sign_in_name, c.name);
        }
    }
}

// Only run rows: timestamps and keep_offline_messages are off by default and stay independent of
// --json and of where they appear.
TEST(Arguments, ReadableOutputAndOfflineMessageOptions) {
    struct flag_case {
        std::vector<std::string> args;
        bool timestamps;
        bool keep_offline_messages;
    };
    const flag_case cases[] = {
        {{"a@b.c"}, false, false},
        {{"--timestamps", "a@b.c"}, true, false},
        {{"a@b.c", "--keep-offline-messages"}, false, true},
        {{"--keep-offline-messages", "--json", "--timestamps", "a@b.c"}, true, true},
    };
    for (const flag_case& c : cases) {
        const parsed_arguments parsed = parse_arguments(c.args);
        ASSERT_EQ(parsed.result, outcome::run) << parsed.error;
        EXPECT_EQ(parsed.chosen.timestamps, c.timestamps);
        EXPECT_EQ(parsed.chosen.keep_offline_messages, c.keep_offline_messages);
    }
    // A shortened --keep-offline-messages is not taken as a prefix; it fails like any unknown
    // option.
    EXPECT_EQ(parse_arguments({"--keep-offline", "a@b.c"}).result, outcome::error);
}

// Accepted names have dots, hyphens, underscores or plus in the local part and a dotted domain.
// Rejected ones cover an empty name, a missing side, a dotless or badly dotted domain, two at
// signs, whitespace, non-ASCII bytes and an overlong name.
TEST(Arguments, SignInNames) {
    for (const char* good : {"alice@example.com", "a.b-c_d+e@mail.example.org", "x@y.z"})
        EXPECT_TRUE(mslm_chat::is_sign_in_name(good)) << good;
    // 120 letters plus the 12-character domain make 132 characters; the shape is otherwise like
    // the accepted names, so only the length can reject it.
    const std::string long_name = std::string(120, 'a') + "@example.com";
    for (const std::string& bad :
         {std::string(), std::string("alice"), std::string("@example.com"),
          std::string("alice@"), std::string("alice@localhost"), std::string("alice@example."),
          std::string("a@b@example.com"), std::string("al ice@example.com"),
          std::string("alice@exa\tmple.com"), std::string("al\xC3\xA9@example.com"),
          std::string("alice@.com"), long_name})
        EXPECT_FALSE(mslm_chat::is_sign_in_name(bad)) << bad;
}

// Each word is searched for as a substring of the whole text, so its order and the wording around
// it are free.
TEST(Arguments, HelpListsTheUsageAndEveryCommand) {
    const std::string help = mslm_chat::help_text();
    for (const char* word :
         {"mslm-chat [--json] [--offline] [--timestamps] [--keep-offline-messages]",
          "[--plugin PATH] SIGN-IN-NAME", "/help", "/reply TEXT", "/g N TEXT", "MSLM_SERVER",
          "MSLM_OUTCOME_EVENTS", "MSLM_OFFLINE_MESSAGES",
          "/status online|away|busy|invisible|offline", "/psm TEXT", "/contacts",
          "/msg SIGN-IN-NAME TEXT", "/nudge SIGN-IN-NAME", "/typing SIGN-IN-NAME", "/quit",
          "MSLM_PASSWORD", "MSLM_DISPATCH_HOST", "MSLM_LOGIN_URL", "MSLM_CONTACTS_URL",
          "MSLM_OIM_URL", "MSLM_CA_FILE"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

} // namespace
