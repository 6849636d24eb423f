/*
 * Reads a password key by key from the terminal, with prompt and line ends on standard error so
 * that standard output stays free for results. AskPassword collects what KeyReader delivers in
 * typed and wipes each batch with Forget once it is used. Escape, a request to end and closed
 * input wipe typed too and return nothing, whereas Enter at once returns an empty password.
 */
#include "cli/password_prompt.h"

#include <chrono>

#include "cli/console.h"
#include "cli/keyboard.h"
#include "cli/stop_request.h"

namespace cli {

namespace {

void Say(const std::string& text) {
    std::string reason;
    WriteText(Stream::Err, text, reason);
}

}  // namespace

std::optional<std::string> AskPassword(const std::string& prompt) {
    if (!InputIsTerminal()) {
        return std::nullopt;
    }
    Say(prompt);
    std::string typed;
    {
        KeyReader keys;
        while (!StopRequested() && !keys.Closed()) {
            std::string got = keys.Wait(std::chrono::milliseconds(500));
            for (const char key : got) {
                if (key == '\n') {
                    Forget(got);
                    Say("\n");
                    return typed;
                }
                if (key == '\x1b') {
                    Forget(got);
                    Forget(typed);
                    Say("\n");
                    return std::nullopt;
                }
                if (key == '\b') {
                    // The last character, however many bytes of UTF-8 it took.
                    while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0U) == 0x80U) {
                        // Drops the continuation bytes (10xxxxxx); the pop after the loop takes
                        // the lead byte. For "ü" (C3 BC), BC goes here and C3 there.
                        typed.pop_back();
                    }
                    if (!typed.empty()) {
                        typed.pop_back();
                    }
                } else {
                    typed += key;
                }
            }
            Forget(got);
        }
    }
    Forget(typed);
    Say("\n");
    return std::nullopt;
}

void Forget(std::string& secret) {
    // Writes through volatile must be carried out; plain stores just before clear() could be
    // optimised away as dead.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) {
        bytes[i] = '\0';
    }
    secret.clear();
}

}  // namespace cli
