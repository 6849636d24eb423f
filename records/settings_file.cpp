// The settings file: a small JSON object, checked whole before anything is taken from it, every
// refusal with its line and reason. Where it lives is each system's (settings_posix.cpp,
// settings_windows.cpp); it is written whole through files::WriteFileAtomically.
//
//   {
//     "format": "veldrin-records-settings",
//     "version": 1,
//     "local": "/home/anna/records.sqlite3",
//     "server": "postgresql://anna@plant-db:5432/veldrin?sslmode=require",
//     "read_from": "local"
//   }
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/files/atomic_file.h"
#include "records/server_address.h"
#include "records/settings.h"
#include "records/settings_detail.h"
#include "records/store.h"

namespace records {

namespace {

// Written by FormatRecordsSettings and compared by LoadRecordsSettings: a change here makes the
// files saved before it refused.
constexpr std::string_view kFormat = "veldrin-records-settings";
// LoadRecordsSettings takes exactly this number. Its refusal spells out "version 1" in its own
// words, so a change here has to reach that text too.
constexpr int kVersion = 1;
// A settings file is a few hundred bytes; a much larger file is not one.
constexpr std::uintmax_t kMaxBytes = std::uintmax_t{64} * 1024;
// The file nests one level; the margin lets a wrong file be refused for what is wrong in it.
constexpr int kMaxDepth = 8;

using Json = nlohmann::json;

// Gives UTF-8 whatever the system's native path encoding is. LoadRecordsSettings goes the other
// way through std::u8string, so a path with letters beyond ASCII comes back from a save and a load
// as it was.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 sequences and the length of the
// text stay as they are.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

int LineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The lines of the keys of the top object, in the order given (a key may repeat: the tree would keep
// one of the two without a word), and whether the text nests deeper than kMaxDepth. The text is JSON
// by now (the library read it first), so strings and nesting are all that has to be followed.
struct KeyLines {
    std::vector<std::pair<std::string, int>> keys;
    bool tooDeep = false;
    // The line of the first bracket that goes too deep; it has a meaning only with tooDeep.
    int deepLine = 0;
};

// One pass that follows the depth and takes each string whole, so that a brace inside a string
// does not count as nesting.
KeyLines ScanKeys(std::string_view text) {
    KeyLines found;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            // Eight open brackets pass, the ninth is reported; deeper ones after it leave the
            // first line in place.
            if (++depth > kMaxDepth && !found.tooDeep) {
                found.tooDeep = true;
                found.deepLine = LineAt(text, i);
            }
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const std::size_t start = i;
            std::string raw;
            // Stops on the closing quote, which the outer loop's own ++i then steps over.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // A backslash takes the next character with it, so that an escaped quote does not
                // end the string.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    raw += text[i];
                    ++i;
                }
                raw += text[i];
            }
            std::size_t next = i + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])) != 0) {
                ++next;
            }
            // Depth 1 is the inside of the top object. A string there is a key only when a colon
            // follows, after any white space; otherwise it is a value.
            if (depth == 1 && next < text.size() && text[next] == ':') {
                // The key as the tree holds it: the library decodes its escapes.
                std::string key = raw;
                try {
                    key = Json::parse("\"" + raw + "\"").get<std::string>();
                } catch (const Json::exception&) {
                }
                found.keys.emplace_back(std::move(key), LineAt(text, start));
            }
        }
    }
    return found;
}

[[noreturn]] void Refuse(const std::filesystem::path& file, int line, const std::string& reason) {
    const std::string where = line > 0 ? PathText(file) + ":" + std::to_string(line) : PathText(file);
    throw StoreError(ErrorKind::Refused, where + ": " + reason);
}

// The value as JSON on one line, for an error text: more than 60 bytes are cut to 60 and followed
// by "...".
std::string Quoted(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    constexpr std::size_t kShown = 60;
    if (text.size() > kShown) {
        text = text.substr(0, kShown) + "...";
    }
    return text;
}

}  // namespace

namespace {

// A password among a connection string's keys (PWD=, Password=), which the address parser keeps as the
// user's own string; a postgresql:// address with one the parser refuses itself.
std::optional<std::string> PasswordInConnectionString(std::string_view address) {
    const std::string lower = AsciiLower(address);
    if (lower.find("://") != std::string::npos) {
        return std::nullopt;
    }
    // An ODBC connection string: KEY=value pairs split by ';', a value may be braced.
    std::string_view rest = lower;
    // Each turn reads a key up to '=' and skips its value up to the next ';'. In
    // "DRIVER={a;b};UID=u;PWD=x" the braces keep the ';' of "a;b" from ending the value, so the
    // keys met are driver, uid and pwd, and the last is refused.
    while (!rest.empty()) {
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            break;
        }
        std::string key(rest.substr(0, equals));
        // Without white space " PWD =x" gives the same key as "pwd=x".
        key.erase(
            std::remove_if(key.begin(), key.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
            key.end());
        if (key == "pwd" || key == "password") {
            return "the connection string holds a password (" + key + "=): leave it out";
        }
        std::size_t end = equals + 1;
        // The search for ';' starts behind the closing brace; a brace that is not closed takes the
        // rest of the text as its value.
        if (end < rest.size() && rest[end] == '{') {
            end = rest.find('}', end);
            end = end == std::string_view::npos ? rest.size() : end + 1;
        }
        end = rest.find(';', end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

}  // namespace

// The parser is called for its exception alone, and its result is dropped. An empty address means
// no server to both callers here, which therefore ignore the answer for it.
std::optional<std::string> AddressProblem(std::string_view address) {
    try {
        ParseServerAddress(address);
    } catch (const StoreError& e) {
        return e.what();
    }
    if (auto password = PasswordInConnectionString(address)) {
        return "the server's address cannot be used: " + *password;
    }
    return std::nullopt;
}

// Checks go from the outside in: the path, the size, the syntax, the keys, then the values. The
// settings are filled in only at the end, and a refusal throws, so a caller gets no half-read
// settings.
RecordsSettings LoadRecordsSettings(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // Another failure of status() is not taken for a missing file: it goes on to file_size, which
    // reports an error of its own.
    if (status.type() == std::filesystem::file_type::not_found) {
        return {};
    }
    // Comes before file_size, whose result for a folder is left to each implementation.
    if (!error && std::filesystem::is_directory(status)) {
        Refuse(file, 0, "it is a folder, not a settings file");
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        Refuse(file, 0, "cannot be read: " + error.message());
    }
    if (size > kMaxBytes) {
        Refuse(file, 0, "it holds " + std::to_string(size) + " bytes, more than a settings file (64 KiB at most)");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened is refused here; an empty one gets past and is refused below
    // as invalid JSON.
    if (!in.good() && !in.eof()) {
        Refuse(file, 0, "cannot be read");
    }
    const std::string text = bytes.str();

    Json tree;
    try {
        tree = Json::parse(text);
    } catch (const Json::parse_error& e) {
        const std::string what = e.what();
        const std::size_t reason = what.find("syntax error");
        // The library counts bytes from 1, LineAt from 0. Its text starts with an error number and
        // a position, which are cut off in favour of the line given here.
        Refuse(file, LineAt(text, e.byte > 0 ? e.byte - 1 : 0),
               "not valid JSON: " + (reason == std::string::npos ? what : what.substr(reason)));
    }
    const KeyLines scanned = ScanKeys(text);
    if (scanned.tooDeep) {
        Refuse(file, scanned.deepLine, "nested deeper than a settings file is");
    }
    // A bare list or number is valid JSON too and gets this far.
    if (!tree.is_object()) {
        Refuse(file, 1, "the settings are a JSON object { ... }, and this is none");
    }
    std::map<std::string, int> lines;
    for (const auto& [key, line] : scanned.keys) {
        // On a repeat emplace keeps the first line, so that the message can name both.
        const auto [first, added] = lines.emplace(key, line);
        if (!added) {
            Refuse(file, line,
                   "\"" + key + "\" is given twice, on lines " + std::to_string(first->second) + " and " +
                       std::to_string(line));
        }
    }
    // 0 for a key that is absent, which makes Refuse name the file alone.
    const auto lineOf = [&](const std::string& key) {
        const auto found = lines.find(key);
        return found == lines.end() ? 0 : found->second;
    };
    // A key left out gives nullopt and so keeps its default; a value of another type, null
    // included, is refused.
    const auto text_ = [&](const char* key) -> std::optional<std::string> {
        if (!tree.contains(key)) {
            return std::nullopt;
        }
        const Json& value = tree.at(key);
        if (!value.is_string()) {
            Refuse(file, lineOf(key), std::string("\"") + key + "\" must be a text, not " + Quoted(value));
        }
        return value.get<std::string>();
    };

    // A missing key gives null, which differs from the expected text as well; the message then
    // tells the two cases apart.
    if (tree.value("format", Json()) != Json(kFormat)) {
        Refuse(file, lineOf("format"),
               tree.contains("format")
                   ? "\"format\" is " + Quoted(tree["format"]) + ", not \"" + std::string(kFormat) + "\""
                   : "\"format\": \"" + std::string(kFormat) + "\" is missing: is it a settings file?");
    }
    if (!tree.contains("version")) {
        Refuse(file, 0, "\"version\" is missing");
    }
    if (tree["version"] != Json(kVersion)) {
        Refuse(file, lineOf("version"),
               "version " + Quoted(tree["version"]) + " is not known here: this program reads version 1");
    }
    // An unknown key is refused, not skipped: a misspelt "read_form" would otherwise leave the
    // default in force without a word. This comes after the version check, so that a file of
    // another version is refused for its version.
    for (const auto& [key, value] : tree.items()) {
        if (key != "format" && key != "version" && key != "local" && key != "server" && key != "read_from") {
            Refuse(file, lineOf(key), "\"" + key + "\" is no setting (the settings: local, server, read_from)");
        }
    }

    RecordsSettings settings;
    if (const auto local = text_("local")) {
        settings.localFile = std::filesystem::path(std::u8string(local->begin(), local->end()));
        // An empty text counts as no path given. A relative one would point elsewhere with each
        // folder the program is started in.
        if (!local->empty() && !settings.localFile.is_absolute()) {
            Refuse(file, lineOf("local"), "\"local\" must be a whole path from the root, not \"" + *local + "\"");
        }
    }
    if (const auto server = text_("server")) {
        if (const auto problem = AddressProblem(*server); problem && !server->empty()) {
            Refuse(file, lineOf("server"), "\"server\": " + *problem);
        }
        settings.server = *server;
    }
    if (const auto from = text_("read_from")) {
        if (*from != "local" && *from != "server") {
            Refuse(file, lineOf("read_from"), "\"read_from\" is \"local\" or \"server\", not \"" + *from + "\"");
        }
        settings.readFromServer = *from == "server";
    }
    // Ties two keys together, so it has to wait until both are read; an empty "server" counts as
    // none.
    if (settings.readFromServer && settings.server.empty()) {
        Refuse(file, lineOf("read_from"), "\"read_from\" is \"server\", and no \"server\" is given");
    }
    return settings;
}

// ordered_json writes the keys in the order set here, where Json would sort them. Empty values are
// left out and come back as defaults on loading.
std::string FormatRecordsSettings(const RecordsSettings& settings) {
    nlohmann::ordered_json tree;
    tree["format"] = kFormat;
    tree["version"] = kVersion;
    if (!settings.localFile.empty()) {
        tree["local"] = PathText(settings.localFile);
    }
    if (!settings.server.empty()) {
        tree["server"] = settings.server;
    }
    tree["read_from"] = settings.readFromServer ? "server" : "local";
    // strict makes dump throw on bytes that are not UTF-8, which SaveRecordsSettings turns into a
    // refusal.
    return tree.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict) + "\n";
}

// Holds the settings to the same rules on values as LoadRecordsSettings. The checks and the
// formatting come before the first touch of the disk, so a refusal leaves the old file alone.
void SaveRecordsSettings(const std::filesystem::path& file, const RecordsSettings& settings) {
    if (const auto problem = AddressProblem(settings.server); problem && !settings.server.empty()) {
        throw StoreError(ErrorKind::Refused, *problem + ". Nothing was written.");
    }
    if (!settings.localFile.empty() && !settings.localFile.is_absolute()) {
        throw StoreError(ErrorKind::Refused, "The local file must be a whole path from the root, not \"" +
                                                 PathText(settings.localFile) + "\".");
    }
    if (settings.readFromServer && settings.server.empty()) {
        throw StoreError(ErrorKind::Refused, "The records cannot be read from the server: no server is given.");
    }
    std::string text;
    try {
        text = FormatRecordsSettings(settings);
    } catch (const nlohmann::ordered_json::exception&) {
        throw StoreError(ErrorKind::Refused, "The settings hold a text that is not UTF-8: nothing was written.");
    }
    std::error_code error;
    // A bare file name has no folder to make. A failure here skips the write and is reported below
    // through the same `error`.
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
    }
    if (!error) {
        error = files::WriteFileAtomically(file, text);
    }
    if (error) {
        throw StoreError(ErrorKind::Io, PathText(file) + " cannot be written: " + files::ErrorText(error) +
                                            ". The old settings are as they were.");
    }
}

}  // namespace records
