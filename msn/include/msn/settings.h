// Addresses of the HTTPS services; the defaults are the real service.
#pragma once

#include <string>

namespace MSN {

struct ServiceSettings {
    // Token service (WS-Trust RequestMultipleSecurityTokens).
    std::string login_url = "https://login.live.com/RST.srf";
    // Base of the address-book services; /abservice/SharingService.asmx and
    // /abservice/abservice.asmx are appended.
    std::string contacts_url = "https://contacts.msn.com";
    // Offline-message store service.
    std::string oim_url = "https://ows.messenger.msn.com/OimWS/oim.asmx";
    // Offline-message retrieval service (listing, fetching and deleting stored messages).
    std::string rsi_url = "https://rsi.hotmail.com/rsi/rsi.asmx";
};

}  // namespace MSN
