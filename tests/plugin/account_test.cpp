/*
 * Tests the account object that the plugin creates: credentials stored and returned through
 * host-allocated strings, the id given at creation, the network code, and the codes its methods
 * answer. The fixture fills the output string with a marker so tests can see whether a getter
 * wrote to it. Getters answer 0 with a value, 1 when the credential is unset, leaving the string
 * as it was, and 3 for a null out pointer.
 */
#include "kel/host_string.h"
#include "kel/network_host.h"
#include "plugin/cplugin.h"
#include "plugin/network_code.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

struct Account : ::testing::Test {
    mslm::cplugin* plugin = new mslm::cplugin();
    kel::iaccount_msn* account = nullptr;
    // The string starts as a 9-character marker; the destructor frees whatever string this points
    // to at the end.
    char* out = kel::new_host_string("untouched", 9);

    Account() { EXPECT_EQ(plugin->create_account("id/with/slashes", &account), 0); }
    // The account is released before the plugin that created it.
    ~Account() override {
        kel::free_host_string(out);
        account->release();
        plugin->release();
    }
};

TEST_F(Account, AFreshAccountHasNoCredentials) {
    EXPECT_EQ(account->get_username(&out), 1);
    EXPECT_EQ(account->get_password(&out), 1);
    EXPECT_EQ(kel::to_std_string(out), "untouched");
}

TEST_F(Account, CredentialsComeBackAsSet) {
    account->set_username("alice@example.com");
    account->set_password("secret");
    EXPECT_EQ(account->get_username(&out), 0);
    EXPECT_EQ(kel::to_std_string(out), "alice@example.com");
    EXPECT_EQ(account->get_password(&out), 0);
    EXPECT_EQ(kel::to_std_string(out), "secret");
}

TEST_F(Account, EmptyingACredentialMakesItAnswerOneAgain) {
    account->set_username("alice@example.com");
    // Both an empty string and a null pointer clear a credential back to unset.
    account->set_username("");
    EXPECT_EQ(account->get_username(&out), 1);
    account->set_password("secret");
    account->set_password(nullptr);
    EXPECT_EQ(account->get_password(&out), 1);
    EXPECT_EQ(kel::to_std_string(out), "untouched");
}

// The host changes the sign-in name while the worker reads it (an automatic reconnection): each
// read sees one whole value, never a torn or freed one.
TEST_F(Account, ACredentialChangedWhileItIsReadIsReadWhole) {
    const std::string short_name = "a@b.c";
    const std::string long_name(300, 'x');
    account->set_username(short_name.c_str());
    std::atomic<bool> done{false};
    // The writer alternates between a 5-character and a 300-character name 20000 times while the
    // main thread keeps reading; any read equal to neither name counts as torn.
    std::thread host([&] {
        for (int i = 0; i < 20000; ++i)
            account->set_username((i % 2 ? long_name : short_name).c_str());
        done = true;
    });
    int torn = 0;
    while (!done) {
        ASSERT_EQ(account->get_username(&out), 0);
        const std::string read = kel::to_std_string(out);
        torn += read == short_name || read == long_name ? 0 : 1;
    }
    host.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(Account, TheIdComesBackCharacterForCharacter) {
    EXPECT_EQ(account->get_id(&out), 0);
    EXPECT_EQ(kel::to_std_string(out), "id/with/slashes");
}

TEST_F(Account, NullOutPointersAnswerThree) {
    std::uint32_t code = 0;
    EXPECT_EQ(account->get_id(nullptr), 3);
    EXPECT_EQ(account->get_username(nullptr), 3);
    EXPECT_EQ(account->get_password(nullptr), 3);
    EXPECT_EQ(account->get_network_code(nullptr), 3);
    EXPECT_EQ(account->get_network_code(&code), 0);
    // Every getter answers 3 for a null out pointer; with a real pointer, the network code is the
    // fixed value checked here.
    EXPECT_EQ(code, 0x6D736C6Du);
}

TEST_F(Account, CreateAccountRefusesBadArgumentsAndLeavesOutAlone) {
    // A non-null sentinel that no successful call would leave in place shows that the refused
    // calls do not write the out pointer.
    auto* sentinel = reinterpret_cast<kel::iaccount_msn*>(0x1);
    kel::iaccount_msn* result = sentinel;
    EXPECT_EQ(plugin->create_account(nullptr, &result), 3);
    EXPECT_EQ(plugin->create_account("", &result), 3);
    EXPECT_EQ(result, sentinel);
    EXPECT_EQ(plugin->create_account("x", nullptr), 3);
}

TEST_F(Account, CreateNetworkRefusesNullArguments) {
    kel::network_host host;
    kel::inetwork_msn* network = nullptr;
    EXPECT_EQ(plugin->create_network(nullptr, &host, &network), 3);
    EXPECT_EQ(plugin->create_network(account, nullptr, &network), 3);
    EXPECT_EQ(plugin->create_network(account, &host, nullptr), 3);
    // network is still null, so none of the refused calls wrote to it.
    EXPECT_EQ(network, nullptr);
}

TEST_F(Account, AccountAndNetworkAnswerTheRegisteredCode) {
    kel::network_host host;
    kel::inetwork_msn* network = nullptr;
    ASSERT_EQ(plugin->create_network(account, &host, &network), 0);
    std::uint32_t account_code = 0;
    std::uint32_t network_code = 0;
    account->get_network_code(&account_code);
    network->get_network_code(&network_code);
    EXPECT_EQ(account_code, mslm::network_code);
    EXPECT_EQ(network_code, mslm::network_code);
    // The network is released here, before the fixture releases the account and the plugin.
    EXPECT_EQ(network->release(), 0);
}

} // namespace
