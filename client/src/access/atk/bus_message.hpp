// The few D-Bus messages the reader watch sends and reads, in the bus's own wire format (little
// endian). Only what telling "is a screen reader on?" needs: method calls whose arguments are all
// strings, and from what comes back, each message's kind and addresses and the boolean properties
// of a Properties.Get reply or a PropertiesChanged signal. Everything read is checked against the
// bytes there are: the bus relays messages from any client of the session.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::access::bus {

enum class Kind : std::uint8_t { Invalid = 0, MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// Asks the bus not to start the destination's service for this call.
inline constexpr std::uint8_t NO_AUTO_START = 0x2;

struct Call {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::vector<std::string> args;  // each a string ("s")
    std::uint8_t flags = 0;
};

std::vector<std::uint8_t> encode(const Call& call, std::uint32_t serial);

// The whole size of the message that starts `bytes` once its first 16 bytes are there; nullopt
// while fewer are, 0 when they cannot start a message (another byte order, a size beyond the
// bus's limit).
std::optional<std::size_t> message_size(const std::uint8_t* bytes, std::size_t size);

struct Message {
    Kind kind = Kind::Invalid;
    std::uint32_t serial = 0;
    std::uint32_t reply_serial = 0;
    std::string path;
    std::string interface;
    std::string member;
    std::string sender;
    std::string signature;
    std::vector<std::uint8_t> body;
};

// One whole message (message_size bytes); nullopt when it does not hold together.
std::optional<Message> decode(const std::uint8_t* bytes, std::size_t size);

// The boolean a Properties.Get reply carries (body "v" holding a "b").
std::optional<bool> get_reply_bool(const Message& reply);

// A PropertiesChanged signal's interface and the booleans among its changed properties; values of
// any other type are stepped over.
struct ChangedProperties {
    std::string interface;
    std::map<std::string, bool> booleans;
};
std::optional<ChangedProperties> properties_changed(const Message& signal);

// NameOwnerChanged: the name and its new owner ("" once it has none).
struct NameOwner {
    std::string name;
    std::string new_owner;
};
std::optional<NameOwner> name_owner_changed(const Message& signal);

}  // namespace orvel::access::bus
