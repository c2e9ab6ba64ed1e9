// Small value types named by the callback interface, and text helpers of the wire format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MSN {

// Membership bits; Buddy::lists and the completeConnection map values are OR-combinations.
typedef enum {
    LST_AB = 1,   // address book (forward list)
    LST_AL = 2,   // allow
    LST_BL = 4,   // block
    LST_RL = 8,   // reverse: the contact has us on its list
    LST_PL = 16,  // pending: the contact added us and waits for an answer
} ContactList;

struct personalInfo {
    std::string PSM;
    std::string mediaApp;
    std::string mediaType;
    bool mediaIsEnabled = false;
    std::string mediaFormat;
    std::vector<std::string> mediaLines;
};

struct hotmailInfo {
    std::string rru, url, id, sl, kv, sid, MSPAuth, creds;
};

// One offline message waiting on the server, as the mailbox listing names it.
struct eachOIM {
    std::string from;    // sender e-mail, lower case
    std::string fromFN;  // decoded sender nickname (UTF-8); "" when the listing has none
    std::string id;      // offline-message id
    std::int64_t receivedTime = 0;  // when the server received it, Unix seconds; 0 when unknown
};

// Capability bits sent with CHG (clientID).
enum MSNClientInformationFields {
    WindowsMobile = 0x1,
    InkGifSupport = 0x4,
    InkIsfSupport = 0x8,
    SupportWebcam = 0x10,
    SupportMultiPacketMessaging = 0x20,
    MSNMobileDevice = 0x40,
    MSNDirectDevice = 0x80,
    WebMessenger = 0x100,
    OtherSideWebMessenger = 0x200,
    InternalMicrosoftClient = 0x800,
    MSNSpace = 0x1000,
    WinXPMediaCenter = 0x2000,
    SupportDirectIM = 0x4000,
    SupportWinks = 0x8000,
    MSNSearch = 0x10000,
    VoiceClips = 0x40000,
    SecureChannel = 0x80000,
    SIPInvitations = 0x100000,
    SharingFolders = 0x400000,
    MSNC1 = 0x10000000,
    MSNC2 = 0x20000000,
    MSNC3 = 0x30000000,
    MSNC4 = 0x40000000,
    MSNC5 = 0x50000000,
    MSNC6 = 0x60000000,
    MSNC7 = 0x70000000,
};

enum fileTransferType {
    FILE_TRANSFER_WITH_PREVIEW = 0x0,
    FILE_TRANSFER_WITHOUT_PREVIEW = 0x1,
    FILE_TRANSFER_BACKGROUND_SHARING = 0x4,
    FILE_TRANSFER_BACKGROUND_SHARING_CUSTOM = 0xC,
};

enum fileTransferError { FILE_TRANSFER_ERROR_USER_CANCELED, FILE_TRANSFER_ERROR_UNKNOWN };

typedef struct {
    int type;
    unsigned int sessionId;
    std::string userPassport;
    std::string filename;
    std::string friendlyname;
    std::string preview;
    unsigned long long filesize;
} fileTransferInvite;

// Every byte that is not an ASCII letter or digit becomes %XX (upper-case hex).
std::string encodeURL(const std::string& s);
// %XX becomes the byte; '+' stays '+'; a '%' not followed by two hex digits stays as it is.
std::string decodeURL(const std::string& s);
// The bytes that do not form UTF-8 become U+FFFD, one for each maximal ill-formed part; valid
// text is returned unchanged. The library applies it to the text it sends and reports, so an
// embedder that cuts text to a byte limit should apply it first.
std::string toValidUtf8(std::string_view s);

}  // namespace MSN
