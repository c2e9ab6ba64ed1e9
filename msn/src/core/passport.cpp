#include <msn/passport.h>

#include <istream>
#include <ostream>

namespace MSN {

InvalidPassport::InvalidPassport(std::string err) : std::runtime_error(std::move(err)) {}

Passport::Passport(std::string email_) : email(std::move(email_)) { validate(); }

Passport::Passport(const char* email_) : email(email_ ? email_ : "") { validate(); }

// The service's own rules, in its order; the first that fails names the fault. Control characters
// are refused with the spaces: an address goes into command lines (CAL, the ADL list), where a
// line break would start a command of its own.
void Passport::validate() const
{
    if (email.find(' ') != std::string::npos) throw InvalidPassport("Passport must not contain any spaces!");
    for (char c : email)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw InvalidPassport("Passport must not contain control characters!");
    std::size_t at = email.find('@');
    if (at == std::string::npos || email.find('@', at + 1) != std::string::npos)
        throw InvalidPassport("Passport must contain exactly one '@' character!");
    if (at == 0) throw InvalidPassport("Passport must have at least one character before the '@'!");
    std::size_t dot = email.find('.', at);
    if (dot == std::string::npos) throw InvalidPassport("Passport must contain a '.' after the '@'!");
    if (dot - at < 2) throw InvalidPassport("Passport must have at least one character between the '@' and the '.'!");
    if (email.back() == '.') throw InvalidPassport("Passport must not end with a '.' character!");
    if (email.size() < 5) throw InvalidPassport("Passport must be at least 5 characters long!");
}

std::istream& operator>>(std::istream& is, Passport& p)
{
    is >> p.email;
    p.validate();
    return is;
}

std::ostream& operator<<(std::ostream& os, Passport& p)
{
    p.validate();
    return os << p.email;
}

}  // namespace MSN

std::ostream& operator<<(std::ostream& os, const MSN::Passport& p) { return os << p.c_str(); }
