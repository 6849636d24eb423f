/*
 * Turns what the user typed as a server address into connection strings for the ODBC driver
 * manager, and adds or strips the password in such strings. ParseServerAddress picks the path: a
 * PostgreSQL URL is taken apart and rebuilt as key=value pairs, while an ODBC string passes
 * through unchanged with a password-free copy made for display. Input that cannot be used ends in
 * a StoreError of kind Refused, so no half-filled OdbcAddress is returned. The functions share no
 * state; OpenPlantStore parses first and calls WithPassword only as it connects, which keeps the
 * separately given password out of the parsed address.
 */
#include "records/server_address.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "records/store.h"

namespace records {

namespace {

// Being [[noreturn]], it lets the callers go straight on after a failed check without an else.
// OpenPlantStore parses outside its try blocks, so this message reaches its caller without the
// "connecting:" prefix.
[[noreturn]] void Refuse(const std::string& why) {
    throw StoreError(ErrorKind::Refused, "the server's address cannot be used: " + why);
}

// ASCII only and independent of the locale, so keywords compare the same on every machine.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Gives 0 to 15, or -1 for anything that is not a hexadecimal digit; PercentDecoded relies on the
// negative value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes one component after the URL has been split, so an encoded separator such as %2F or %40
// becomes part of the value instead of cutting it. `what` only names the component in the error.
std::string PercentDecoded(std::string_view text, const char* what) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The bounds test comes first, so a '%' with fewer than two characters after it gives -1
        // and nothing past the end is read. For "%41" high is 4 and low is 1: 4 * 16 + 1 = 65, an
        // 'A'.
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low < 0) {
            Refuse(std::string("a '%' in the ") + what + " is not followed by two hexadecimal digits");
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // A NUL would end the string inside the driver, as a ';' would end the value without braces.
    if (out.find('\0') != std::string::npos) {
        Refuse(std::string("the ") + what + " holds a NUL");
    }
    return out;
}

bool IsLoopback(std::string_view host) {
    return SameWord(host, "localhost") || host == "::1" || host.rfind("127.", 0) == 0;
}

// Compared exactly after decoding: "Require" is refused.
constexpr std::array<std::string_view, 6> kSslModes = {"disable", "allow",     "prefer",
                                                       "require", "verify-ca", "verify-full"};

OdbcAddress FromUrl(std::string_view url, std::size_t schemeEnd) {
    std::string_view rest = url.substr(schemeEnd);
    std::string_view query;
    if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    if (rest.find('#') != std::string_view::npos) {
        Refuse("it has a '#', which has no meaning here");
    }
    std::string_view path;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        path = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
    }
    std::string user;
    // The path is already gone, so an '@' in the database name is not taken for the end of the
    // user.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        // Tested before decoding: a raw ':' means a password follows, while a user name that
        // contains a colon can still be written with %3A.
        if (userInfo.find(':') != std::string_view::npos) {
            Refuse(
                "it holds a password; an address is kept in settings and shown in errors, so it never holds one. "
                "Leave the password out: it is asked for, or taken from the DSN or the driver's password file");
        }
        user = PercentDecoded(userInfo, "user name");
        rest = rest.substr(at + 1);
    }
    std::string host;
    std::string_view port;
    // An IPv6 address has colons of its own, so the brackets mark where it ends and the port may
    // begin. They are dropped from the host, which is what lets IsLoopback match "::1".
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            Refuse("the '[' of an IPv6 address is not closed");
        }
        host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            Refuse("after the IPv6 address only ':' and a port may follow");
        }
        port = after.empty() ? after : after.substr(1);
    } else {
        const std::size_t colon = rest.find(':');
        host = PercentDecoded(rest.substr(0, colon), "host");
        port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    if (host.empty()) {
        Refuse("it names no host (postgresql://user@host:port/database)");
    }
    int portNumber = 5432;
    // An empty port, as in "db1:", keeps the default 5432.
    if (!port.empty()) {
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
        // The end check refuses trailing characters such as "5432x"; a number too large for an int
        // comes back as an error.
        if (error != std::errc() || end != port.data() + port.size() || portNumber < 1 || portNumber > 65535) {
            Refuse("the port \"" + std::string(port) + "\" is not a number from 1 to 65535");
        }
    }
    const std::string database = PercentDecoded(path, "database name");
    if (database.empty()) {
        Refuse("it names no database (postgresql://user@host:port/database)");
    }

    std::optional<std::string> sslMode;
    // Empty pairs, as in "a&&b", are skipped, and a repeated sslmode takes the last value. An
    // sslmode without '=' has an empty value, which the list refuses.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const std::size_t eq = pair.find('=');
        const std::string key = PercentDecoded(pair.substr(0, eq), "option");
        const std::string value =
            eq == std::string_view::npos ? std::string() : PercentDecoded(pair.substr(eq + 1), "option");
        if (key == "sslmode") {
            if (std::find(kSslModes.begin(), kSslModes.end(), value) == kSslModes.end()) {
                Refuse("sslmode \"" + value + "\" is none of disable, allow, prefer, require, verify-ca, verify-full");
            }
            sslMode = value;
        } else if (key == "password") {
            Refuse("it holds a password; an address never holds one (it is asked for, or taken from the DSN)");
        } else {
            Refuse("the option \"" + key + "\" is not known (only sslmode is)");
        }
    }
    // Across a network the records and the password travel encrypted unless the address says otherwise;
    // on this machine TLS is used when the server offers it.
    const std::string ssl = sslMode.value_or(IsLoopback(host) ? "prefer" : "require");

    // Host, database and user come from the address, so each goes through OdbcValue; the SSL mode
    // needs no quoting, being one of the listed words.
    std::string text = "Driver={" + std::string(POSTGRESQL_ODBC_DRIVER) + "}" + ";Server=" + OdbcValue(host) +
                       ";Port=" + std::to_string(portNumber) + ";Database=" + OdbcValue(database);
    if (!user.empty()) {
        text += ";Uid=" + OdbcValue(user);
    }
    text += ";SSLmode=" + ssl;
    std::string other = text;
    // The first ';' ends the Driver pair, since the driver's name has none, so only that pair is
    // replaced.
    other.replace(0, other.find(';'), "Driver={" + std::string(POSTGRESQL_ODBC_DRIVER_X64) + "}");
    return {text, text, other};
}

// The key=value pairs of a connection string, a value in braces taken with its braces.
struct Pair {
    std::string key;
    std::string text;  // "key=value" as written
};

// Splits at each ';' outside a braced value: "DSN=plant;Pwd={a;b}}c};UID=x" gives three pairs, the
// second being "Pwd={a;b}}c}". A brace that is never closed takes the rest of the string into its
// pair, and a piece with an empty key is dropped.
std::vector<Pair> Pairs(std::string_view connectionString) {
    std::vector<Pair> pairs;
    std::size_t i = 0;
    while (i < connectionString.size()) {
        const std::size_t start = i;
        while (i < connectionString.size() && connectionString[i] != '=' && connectionString[i] != ';') {
            ++i;
        }
        const std::string key = Trimmed(connectionString.substr(start, i - start));
        if (i < connectionString.size() && connectionString[i] == '=') {
            ++i;
            while (i < connectionString.size() && connectionString[i] == ' ') {
                ++i;
            }
            if (i < connectionString.size() && connectionString[i] == '{') {
                // To the '}' that is not doubled.
                ++i;
                while (i < connectionString.size()) {
                    if (connectionString[i] == '}') {
                        // A doubled '}' stands for one inside the value, so both are stepped over
                        // and the value goes on.
                        if (i + 1 < connectionString.size() && connectionString[i + 1] == '}') {
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
            }
            while (i < connectionString.size() && connectionString[i] != ';') {
                ++i;
            }
        }
        if (!key.empty()) {
            pairs.push_back({key, Trimmed(connectionString.substr(start, i - start))});
        }
        // May step one past the end after the last pair; the loop's condition then stops before
        // anything is read.
        ++i;  // the ';'
    }
    return pairs;
}

}  // namespace

std::string OdbcValue(std::string_view value) {
    // An empty value is not plain either and becomes "{}". Otherwise "cal" stays as it is and
    // "a}b" becomes "{a}}b}".
    const bool plain = !value.empty() && value.find_first_of(";{}= \t") == std::string_view::npos;
    if (plain) {
        return std::string(value);
    }
    std::string quoted = "{";
    for (const char c : value) {
        quoted += c;
        if (c == '}') {
            quoted += '}';
        }
    }
    return quoted + "}";
}

OdbcAddress ParseServerAddress(std::string_view address) {
    const std::string text = Trimmed(address);
    if (text.find('\0') != std::string::npos) {
        Refuse("it holds a NUL");
    }
    for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (text.size() >= scheme.size() && SameWord(std::string_view(text).substr(0, scheme.size()), scheme)) {
            return FromUrl(text, scheme.size());
        }
    }
    if (text.find("://") != std::string::npos) {
        Refuse("only postgresql:// addresses and ODBC connection strings are known");
    }
    if (text.find('=') == std::string::npos) {
        Refuse("it is neither postgresql://user@host:port/database nor an ODBC connection string (DSN=...)");
    }
    // The first field keeps a password the user wrote into the string; the second is for messages.
    // The empty third makes OpenPlantStore rethrow DriverMissing instead of trying another driver
    // name.
    return {text, WithoutPassword(text), ""};
}

// "DSN=plant" with the password "a}b" gives "DSN=plant;Pwd={a}}b}". An empty password adds no Pwd
// key at all, rather than an empty one.
std::string WithPassword(std::string_view connectionString, std::string_view password) {
    std::string text(connectionString);
    if (password.empty()) {
        return text;
    }
    if (!text.empty() && text.back() != ';') {
        text += ';';
    }
    // Braces always: a password is whatever the user typed.
    std::string quoted = "{";
    for (const char c : password) {
        quoted += c;
        if (c == '}') {
            quoted += '}';
        }
    }
    return text + "Pwd=" + quoted + "}";
}

// Rebuilds the string from its pairs, so a ';' inside a braced password does not leave part of it
// behind. Keys match in any case, and empty pieces vanish: "DSN=plant; PWD=x;;UID=ann;" becomes
// "DSN=plant;UID=ann".
std::string WithoutPassword(std::string_view connectionString) {
    std::string text;
    for (const Pair& pair : Pairs(connectionString)) {
        if (SameWord(pair.key, "pwd") || SameWord(pair.key, "password")) {
            continue;
        }
        if (!text.empty()) {
            text += ';';
        }
        text += pair.text;
    }
    return text;
}

}  // namespace records
