// The commands of veldrin-cli. Each returns the process's exit code (cli/exit_codes.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_options.h"
#include "cli/exit_codes.h"

namespace cli {

// The answer time: 13 bytes on the line at 1200 baud take 108 ms; the rest is the device's own time.
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{500};

struct Context {
    unsigned port = 0;  // 0: no --port given
    bool json = false;
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT;
};

// "COM3" (any case) to 3; nothing for anything else or a number outside 1..255.
std::optional<unsigned> ParsePortName(const std::string& name);

int ListPorts(const Context& context);
int ReadConfig(const Context& context);
int WriteConfig(const Context& context, const std::string& sensor, const std::string& zero, const std::string& span,
                bool verify);
// count 0: until asked to end (Ctrl+C), which then ends it with EXIT_INTERRUPTED like any command.
int ReadPv(const Context& context, std::uint64_t count, std::chrono::milliseconds interval);
int Correct(const Context& context, const std::string& delta);
int LoopTest(const Context& context, const std::vector<std::string>& currents, std::chrono::milliseconds hold,
             bool stay);
int LoopExit(const Context& context);
int Alarm(const Context& context, const std::optional<std::string>& set);
int SaveConfig(const Context& context, const std::string& file, const std::string& tag);
int LoadConfig(const Context& context, const std::string& file, bool verify);
// A whole calibration check (cli/check_command.cpp).
int Check(const Context& context, const CheckOptions& options);

}  // namespace cli
