// A reference instrument (a dry block, a bath) on a serial port of its own: its set point, its
// temperature and whether it is stable, through the dialect of its profile.
//
//   auto block = reference::OpenScpiInstrument("COM5", *reference::FindProfile(profiles, "scpi-dry-block"));
//   block->SetSetpoint(150.0);
//   while (block->Stable() != true) { ... block->Temperature() ... }
//
// Every failure is a ReferenceError whose text names the port and the command, ready to be shown.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "reference/profile.h"

namespace reference {

enum class ErrorKind { Port, Silent, InstrumentError, Unparsable, Refused, Cancelled };

class ReferenceError : public std::runtime_error {
public:
    ReferenceError(ErrorKind kind, const std::string& message);
    ErrorKind Kind() const;

private:
    ErrorKind kind_;
};

// One instrument on its own port. Calls are made from one thread at a time; Cancel() may be called
// from any thread and makes a pending or later call end at once with ErrorKind::Cancelled.
class Instrument {
public:
    virtual ~Instrument() = default;
    virtual const Profile& UsedProfile() const = 0;
    virtual std::string Identify() = 0;
    // Refused (Refused) outside the profile's limits, before anything is sent.
    virtual void SetSetpoint(double celsius) = 0;
    virtual double Setpoint() = 0;
    virtual double Temperature() = 0;          // the block's temperature, °C
    virtual std::optional<bool> Stable() = 0;  // nullopt: the profile has no stability flag
    virtual void Cancel() = 0;
};

// Opens "COMn" at the profile's baud rate, 8N1; ErrorKind::Port with the system's reason on failure.
std::unique_ptr<Instrument> OpenScpiInstrument(const std::string& portName, const Profile& profile);

}  // namespace reference
