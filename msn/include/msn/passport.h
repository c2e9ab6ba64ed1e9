// A sign-in name (e-mail address) checked by the seven rules of the service, the first of which
// also refuses control characters (CR, LF, TAB, NUL, DEL, ...).
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>

namespace MSN {

class InvalidPassport : public std::runtime_error {
public:
    InvalidPassport(std::string err);
};

class Passport {
public:
    Passport() = default;  // empty, not validated
    // Implicit on purpose: callbacks and calls take passports built from plain strings.
    Passport(std::string email_);    // throws InvalidPassport
    Passport(const char* email_);    // throws InvalidPassport

    operator std::string() const { return email; }
    const char* c_str() const { return email.c_str(); }

    bool operator==(const Passport& other) const { return email == other.email; }
    friend bool operator==(const Passport& p, const std::string& s) { return p.email == s; }
    friend bool operator==(const std::string& s, const Passport& p) { return p.email == s; }

    friend std::istream& operator>>(std::istream& is, Passport& p);
    friend std::ostream& operator<<(std::ostream& os, Passport& p);

private:
    void validate() const;
    std::string email;
};

}  // namespace MSN

std::ostream& operator<<(std::ostream& os, const MSN::Passport& p);
