#include "config/json_outline.h"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The library's number for "number overflow" (a number that no double holds).
constexpr int kNumberOverflow = 406;

int LineAtByte(std::string_view text, std::size_t byte) {
    int line = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

// The library's message without its prefixes: "syntax error while parsing value - ...".
std::string ParseErrorText(std::string what) {
    if (const auto at = what.find(": "); at != std::string::npos && what.find("parse error") < at) {
        what.erase(0, at + 2);
    }
    if (const auto end = what.find("] "); what.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
        what.erase(0, end + 2);
    }
    return what;
}

// What the parser's events do not carry: the line of each key in the order the keys come, and the
// line of the first bracket that opens deeper than allowed. For a valid text (and the valid start of
// one, which is all the parser has read when it stops) a string followed by a colon is exactly a
// key, so the n-th key here is the n-th key the parser reports.
struct TextLines {
    std::vector<int> keys;
    int tooDeep = 0;
};

TextLines ScanLines(std::string_view text, int maxDepth) {
    TextLines lines;
    int line = 1;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            const int at = line;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
                // A line end inside a string is no JSON; it still counts as a line for what follows.
                if (i < text.size() && text[i] == '\n') {
                    ++line;
                }
            }
            std::size_t next = i + 1;
            while (next < text.size() &&
                   (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n')) {
                ++next;
            }
            if (next < text.size() && text[next] == ':') {
                lines.keys.push_back(at);
            }
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) {
                lines.tooDeep = line;
                break;  // the parser stops here too
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return lines;
}

class OutlineReader final : public nlohmann::json_sax<Json> {
public:
    OutlineReader(std::string_view text, int maxDepth, JsonOutline& outline)
        : text_(text), maxDepth_(maxDepth), lines_(ScanLines(text, maxDepth)), outline_(outline) {}

    bool null() override { return true; }
    bool boolean(bool /*value*/) override { return true; }
    bool number_integer(number_integer_t /*value*/) override { return true; }
    bool number_unsigned(number_unsigned_t /*value*/) override { return true; }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
    bool string(string_t& /*value*/) override { return true; }
    bool binary(binary_t& /*value*/) override { return true; }
    bool start_object(std::size_t /*elements*/) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t /*elements*/) override { return Open(false); }
    bool end_array() override { return Close(); }

    bool key(string_t& key) override {
        const std::size_t ordinal = keysRead_++;
        const int line = ordinal < lines_.keys.size() ? lines_.keys[ordinal] : 0;
        Container& object = open_.back();
        object.key = key;
        const auto [first, fresh] = object.keys.emplace(key, line);
        if (!fresh) {
            outline_.fault = JsonOutline::Fault::KeyTwice;
            outline_.line = line;
            outline_.firstLine = first->second;
            outline_.path = Path();
            return false;
        }
        outline_.keyLines.emplace(Path(), line);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token, const Json::exception& error) override {
        // The position is just past the token that failed.
        outline_.line = LineAtByte(text_, position == 0 ? 0 : position - 1);
        if (error.id == kNumberOverflow) {
            outline_.fault = JsonOutline::Fault::NumberTooLarge;
            outline_.path = Path();
            outline_.text = token;
        } else {
            outline_.fault = JsonOutline::Fault::NotJson;
            outline_.text = ParseErrorText(error.what());
        }
        return false;
    }

private:
    struct Container {
        bool object = false;
        std::string key;                  // an object's member being read
        std::map<std::string, int> keys;  // an object's keys so far, with their lines
    };

    bool Open(bool object) {
        if (open_.size() >= static_cast<std::size_t>(maxDepth_)) {
            outline_.fault = JsonOutline::Fault::TooDeep;
            outline_.line = lines_.tooDeep;
            return false;
        }
        open_.push_back(Container{object, {}, {}});
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }
    [[nodiscard]] JsonKeyPath Path() const {
        JsonKeyPath path;
        for (const Container& container : open_) {
            if (container.object) {
                path.push_back(container.key);
            }
        }
        return path;
    }

    std::string_view text_;
    int maxDepth_;
    TextLines lines_;
    JsonOutline& outline_;
    std::vector<Container> open_;
    std::size_t keysRead_ = 0;
};

}  // namespace

JsonOutline OutlineJson(std::string_view text, int maxDepth) {
    JsonOutline outline;
    OutlineReader reader(text, maxDepth, outline);
    if (!Json::sax_parse(text.begin(), text.end(), &reader) && outline.fault == JsonOutline::Fault::None) {
        outline.fault = JsonOutline::Fault::NotJson;
    }
    return outline;
}
