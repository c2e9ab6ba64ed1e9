// An instant message: a MIME header block (with its closing blank line) and a body.
#pragma once

#include <string>
#include <vector>

namespace MSN {

class Message {
public:
    // Header names are matched exactly and without regard to case.
    class Headers {
    public:
        Headers() = default;
        Headers(const std::string& raw);  // "Name: value\r\n"... up to and including the blank line
        std::string asString() const;
        std::string operator[](const std::string header) const;  // "" when absent
        void setHeader(const std::string header, const std::string value);

    private:
        std::vector<std::pair<std::string, std::string>> fields;
    };

    enum FontEffects { BOLD_FONT = 1, ITALIC_FONT = 2, UNDERLINE_FONT = 4, STRIKETHROUGH_FONT = 8 };
    enum CharacterSet {
        ANSI_CHARSET = 0x00, DEFAULT_CHARSET = 0x01, SYMBOL_CHARSET = 0x02, MAC_CHARSET = 0x4d,
        SHIFTJIS_CHARSET = 0x80, HANGEUL_CHARSET = 0x81, JOHAB_CHARSET = 0x82, GB2312_CHARSET = 0x86,
        CHINESEBIG5_CHARSET = 0x88, GREEK_CHARSET = 0xa1, TURKISH_CHARSET = 0xa2,
        VIETNAMESE_CHARSET = 0xa3, HEBREW_CHARSET = 0xb1, ARABIC_CHARSET = 0xb2, BALTIC_CHARSET = 0xba,
        RUSSIAN_CHARSET_DEFAULT = 0xcc, THAI_CHARSET = 0xde, EASTEUROPE_CHARSET = 0xee, OEM_DEFAULT = 0xff
    };
    enum FontFamily { FF_DONTCARE = 0, FF_ROMAN = 1, FF_SWISS = 2, FF_MODERN = 3, FF_SCRIPT = 4, FF_DECORATIVE = 5 };
    enum FontPitch { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2 };

    Message(std::string body,
            std::string mimeHeader = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n");

    std::string asString() const;
    std::string operator[](const std::string header) const;
    void setHeader(const std::string name, const std::string value);
    std::string getBody() const { return body; }

    // X-MMS-IM-Format: FN font, EF effects, CO colour (bbggrr), CS charset, PF family+pitch, RL.
    std::string getFontName() const;
    void setFontName(const std::string& fontName);
    std::vector<int> getColor() const;
    std::string getColorAsHTMLString() const;
    void setColor(std::vector<int> color);
    void setColor(std::string color);
    void setColor(int red, int green, int blue);
    int getFontEffects() const;
    void setFontEffects(int effects);
    CharacterSet getFontCharacterSet() const;
    void setFontCharacterSet(CharacterSet cs);
    FontFamily getFontFamily() const;
    FontPitch getFontPitch() const;
    void setFontFamilyAndPitch(FontFamily family, FontPitch pitch);
    bool isRightAligned() const;

private:
    std::string formatField(const std::string& key) const;
    void setFormatField(const std::string& key, const std::string& value);

    std::string body;
    Headers header;
};

}  // namespace MSN
