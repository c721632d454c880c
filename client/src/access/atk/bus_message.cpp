/*
 * Turns method calls into D-Bus wire bytes, and received bytes back into messages and the few
 * values wanted from them. Sending takes one step, encode. Receiving takes two: message_size tells
 * from the first 16 bytes how long a message is, then decode, given exactly that many bytes,
 * checks the header and leaves the body raw. get_reply_bool, properties_changed and
 * name_owner_changed compare a decoded message's kind and signature before they read its body.
 * Input that does not fit gives an empty optional, and no state is kept from one call to the next.
 */
#include "access/atk/bus_message.hpp"

#include <cstring>

namespace orvel::access::bus {

namespace {

// The bus refuses messages over 128 MiB; nothing this program reads comes near it.
constexpr std::size_t MAX_MESSAGE = 128u * 1024 * 1024;
constexpr std::size_t MAX_ARRAY = 64u * 1024 * 1024;
// Also bounds the recursion of skip_value and type_end: each nested variant brings a signature of
// its own, so the length of one signature sets no limit.
constexpr int MAX_DEPTH = 64;  // containers inside containers, as the bus itself allows

// Unscoped, so that a code converts to a byte in Writer::field and compares with the byte read in
// decode.
enum Field : std::uint8_t {
    PATH = 1,
    INTERFACE = 2,
    MEMBER = 3,
    ERROR_NAME = 4,
    REPLY_SERIAL = 5,
    DESTINATION = 6,
    SENDER = 7,
    SIGNATURE = 8,
};

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    // Alignment counts from the start of `out`: with 13 bytes written, align(8) adds three zeros
    // to reach 16. A part built in its own Writer therefore has to be placed at a multiple of 8 to
    // stay aligned.
    void align(std::size_t n) {
        while (out.size() % n) out.push_back(0);
    }
    void byte(std::uint8_t b) { out.push_back(b); }
    void u32(std::uint32_t v) {
        align(4);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The length leaves out the closing nul: "ab" becomes 02 00 00 00 'a' 'b' 00.
    void string(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // Unlike a string's, a signature's length is a single byte, so it needs no alignment.
    void signature(std::string_view s) {
        byte(static_cast<std::uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // A header field: a struct of the code and a variant.
    void field(Field code, char type, std::string_view value) {
        align(8);
        byte(code);
        signature(std::string_view(&type, 1));
        if (type == 'g')
            signature(value);
        else
            string(value);
    }

    std::vector<std::uint8_t> out;
};

// ---------------------------------------------------------------------------------------------
// Reading

class Reader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the Reader. Every method keeps
    // pos_ <= size_, which is why size_ - pos_ cannot wrap below zero.
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Padding has to be zero as well as present: from position 5, align(4) checks bytes 5, 6 and 7
    // and stops at 8.
    bool align(std::size_t n) {
        const std::size_t to = (pos_ + n - 1) / n * n;
        if (to > size_) return false;
        for (; pos_ < to; ++pos_)
            if (data_[pos_] != 0) return false;
        return true;
    }
    bool skip(std::size_t n) {
        // Compared with what is left rather than as pos_ + n, which could overflow for a large n.
        if (n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    std::optional<std::uint8_t> byte() {
        if (pos_ >= size_) return std::nullopt;
        return data_[pos_++];
    }
    std::optional<std::uint32_t> u32() {
        if (!align(4) || size_ - pos_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    std::optional<std::string> string() {
        const auto length = u32();
        return length ? text(*length) : std::nullopt;
    }
    std::optional<std::string> signature() {
        const auto length = byte();
        return length ? text(*length) : std::nullopt;
    }
    std::optional<bool> boolean() {
        const auto v = u32();
        // A boolean takes four bytes on the wire, and only 0 and 1 are valid values.
        if (!v || *v > 1) return std::nullopt;
        return *v == 1;
    }

    // Steps over one value of the complete type that starts sig[at]; `at` ends after the type.
    bool skip_value(std::string_view sig, std::size_t& at, int depth = 0) {
        // On failure `at` and pos_ stay wherever they had got to, so a caller has to give up the
        // whole message.
        if (at >= sig.size() || depth > MAX_DEPTH) return false;
        const char type = sig[at++];
        switch (type) {
            case 'y': return skip(1);
            case 'n':
            case 'q': return align(2) && skip(2);
            case 'b': return boolean().has_value();
            case 'i':
            case 'u':
            case 'h': return align(4) && skip(4);
            case 'x':
            case 't':
            case 'd': return align(8) && skip(8);
            case 's':
            case 'o': return string().has_value();
            case 'g': return signature().has_value();
            case 'v': {
                // A variant carries its own signature, which must be exactly one complete type:
                // "s" passes, while "ss" leaves inner_at at 1 of 2 and fails.
                const auto inner = signature();
                std::size_t inner_at = 0;
                return inner && skip_value(*inner, inner_at, depth + 1) && inner_at == inner->size();
            }
            case 'a': {
                const auto length = u32();
                const std::size_t element = at;
                // The elements are jumped over as one block, so the element type is walked in the
                // signature alone. That also works for an empty array, which has no value to walk.
                if (!length || *length > MAX_ARRAY || !type_end(sig, at, depth + 1)) return false;
                // The padding before the first element is not part of the length and is there even
                // when the array is empty.
                return align(alignment(sig[element])) && skip(*length);
            }
            case '(': {
                if (!align(8)) return false;
                while (at < sig.size() && sig[at] != ')')
                    if (!skip_value(sig, at, depth + 1)) return false;
                if (at >= sig.size()) return false;
                ++at;
                return true;
            }
            case '{': {
                // A dictionary entry is one key and one value, aligned like a struct.
                if (!align(8) || !skip_value(sig, at, depth + 1) || !skip_value(sig, at, depth + 1)) return false;
                if (at >= sig.size() || sig[at] != '}') return false;
                ++at;
                return true;
            }
            default: return false;
        }
    }

    std::size_t pos() const { return pos_; }
    std::size_t left() const { return size_ - pos_; }

private:
    // `length` bytes and the nul after them.
    std::optional<std::string> text(std::size_t length) {
        // The second test leaves room for the nul; it runs only once length is known to fit, so
        // the subtraction cannot wrap.
        if (length > size_ - pos_ || size_ - pos_ - length < 1) return std::nullopt;
        std::string s(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        if (data_[pos_++] != 0) return std::nullopt;
        return s;
    }

    // The types left to the default, such as bytes, signatures and variants, start at any
    // position.
    static std::size_t alignment(char type) {
        switch (type) {
            case 'n':
            case 'q': return 2;
            case 'b':
            case 'i':
            case 'u':
            case 'h':
            case 's':
            case 'o':
            case 'a': return 4;
            case 'x':
            case 't':
            case 'd':
            case '(':
            case '{': return 8;
            default: return 1;
        }
    }
    // Moves `at` past the complete type starting there, reading no value.
    static bool type_end(std::string_view sig, std::size_t& at, int depth) {
        if (at >= sig.size() || depth > MAX_DEPTH) return false;
        const char type = sig[at++];
        if (type == 'a') return type_end(sig, at, depth + 1);
        if (type == '(' || type == '{') {
            const char close = type == '(' ? ')' : '}';
            while (at < sig.size() && sig[at] != close)
                if (!type_end(sig, at, depth + 1)) return false;
            if (at >= sig.size()) return false;
            ++at;
            return true;
        }
        return std::strchr("ynbqiuxtdhsogv", type) != nullptr;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

std::uint32_t read_u32(const std::uint8_t* p) {
    // Each byte is widened before its shift to keep the arithmetic unsigned. The caller makes sure
    // that four bytes are there.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

// The body is built first because the header states its size and signature. Two arguments give the
// signature "ss"; none gives an empty body and no SIGNATURE field.
std::vector<std::uint8_t> encode(const Call& call, std::uint32_t serial) {
    Writer body;
    std::string signature;
    for (const std::string& arg : call.args) {
        body.string(arg);
        signature += 's';
    }
    Writer m;
    m.byte('l');
    m.byte(static_cast<std::uint8_t>(Kind::MethodCall));
    m.byte(call.flags);
    m.byte(1);  // protocol version
    m.u32(static_cast<std::uint32_t>(body.out.size()));
    m.u32(serial);
    m.u32(0);  // the fields' length, filled in below
    // This is 16: four single bytes and three 32-bit numbers. It is a multiple of 8, so the first
    // field needs no padding that the length would have to leave out.
    const std::size_t fields_start = m.out.size();
    m.field(PATH, 'o', call.path);
    if (!call.interface.empty()) m.field(INTERFACE, 's', call.interface);
    m.field(MEMBER, 's', call.member);
    if (!call.destination.empty()) m.field(DESTINATION, 's', call.destination);
    if (!signature.empty()) m.field(SIGNATURE, 'g', signature);
    // Measured before the padding below, which belongs to neither the fields nor the body.
    const auto fields_length = static_cast<std::uint32_t>(m.out.size() - fields_start);
    for (int i = 0; i < 4; ++i) m.out[12 + i] = static_cast<std::uint8_t>(fields_length >> (8 * i));
    // The body starts at a multiple of 8, so the alignment it was built with from zero still holds
    // here.
    m.align(8);
    m.out.insert(m.out.end(), body.out.begin(), body.out.end());
    return m.out;
}

std::optional<std::size_t> message_size(const std::uint8_t* bytes, std::size_t size) {
    if (size < 16) return std::nullopt;
    if (bytes[0] != 'l' || bytes[3] != 1) return 0;
    const std::size_t body = read_u32(bytes + 4);
    const std::size_t fields = read_u32(bytes + 12);
    if (body > MAX_MESSAGE || fields > MAX_MESSAGE) return 0;
    // The header is rounded up to 8: fields of 109 bytes give (16 + 109 + 7) / 8 * 8 = 128, and a
    // body of 20 makes 148 in all. Both lengths were bounded first, so the sum cannot overflow.
    const std::size_t header = (16 + fields + 7) / 8 * 8;
    if (header + body > MAX_MESSAGE) return 0;
    return header + body;
}

std::optional<Message> decode(const std::uint8_t* bytes, std::size_t size) {
    const auto whole = message_size(bytes, size);
    if (!whole || *whole == 0 || *whole != size) return std::nullopt;
    Message m;
    const std::uint8_t kind = bytes[1];
    if (kind < 1 || kind > 4) return std::nullopt;
    m.kind = static_cast<Kind>(kind);
    m.serial = read_u32(bytes + 8);
    const std::size_t fields_end = 16 + read_u32(bytes + 12);
    const std::size_t body_start = (fields_end + 7) / 8 * 8;

    // The reader starts at the message's first byte, from which alignment counts, and ends with
    // the fields, so that no field can run on into the body.
    Reader r(bytes, fields_end);
    if (!r.skip(16)) return std::nullopt;
    while (r.left() > 0) {
        if (!r.align(8)) return std::nullopt;
        const auto code = r.byte();
        const auto type = r.signature();
        // Each field's value must be of a single one-letter type; a container type is refused.
        if (!code || !type || type->size() != 1) return std::nullopt;
        std::string* text = nullptr;
        switch (*code) {
            case PATH: text = &m.path; break;
            case INTERFACE: text = &m.interface; break;
            case MEMBER: text = &m.member; break;
            case SENDER: text = &m.sender; break;
            default: break;
        }
        if (*code == REPLY_SERIAL && *type == "u") {
            const auto v = r.u32();
            if (!v) return std::nullopt;
            m.reply_serial = *v;
        } else if (*code == SIGNATURE && *type == "g") {
            auto v = r.signature();
            if (!v) return std::nullopt;
            m.signature = std::move(*v);
        } else if (text && (*type == "s" || *type == "o")) {
            auto v = r.string();
            if (!v) return std::nullopt;
            *text = std::move(*v);
        } else {
            // Fields without a place in Message, and known ones of an unexpected type, are stepped
            // over and leave their member empty.
            std::size_t at = 0;
            if (!r.skip_value(*type, at)) return std::nullopt;
        }
    }
    for (std::size_t i = fields_end; i < body_start; ++i)
        if (bytes[i] != 0) return std::nullopt;
    m.body.assign(bytes + body_start, bytes + size);
    return m;
}

std::optional<bool> get_reply_bool(const Message& reply) {
    // An Error reply stops here, so a failed Get yields no value rather than false.
    if (reply.kind != Kind::MethodReturn || reply.signature != "v") return std::nullopt;
    Reader r(reply.body.data(), reply.body.size());
    const auto type = r.signature();
    if (!type || *type != "b") return std::nullopt;
    // The body for true is 01 'b' 00, one byte of padding, then 01 00 00 00.
    return r.boolean();
}

std::optional<ChangedProperties> properties_changed(const Message& signal) {
    if (signal.kind != Kind::Signal || signal.interface != "org.freedesktop.DBus.Properties" ||
        signal.member != "PropertiesChanged" || signal.signature != "sa{sv}as")
        return std::nullopt;
    Reader r(signal.body.data(), signal.body.size());
    ChangedProperties changed;
    auto interface = r.string();
    const auto length = r.u32();
    // The array's length counts from the first entry, so the padding is passed before the length
    // is compared with what is left.
    if (!interface || !length || !r.align(8) || *length > r.left()) return std::nullopt;
    changed.interface = std::move(*interface);
    const std::size_t end = r.pos() + *length;
    while (r.pos() < end) {
        if (!r.align(8)) return std::nullopt;
        const auto name = r.string();
        const auto type = r.signature();
        if (!name || !type) return std::nullopt;
        if (*type == "b") {
            const auto v = r.boolean();
            if (!v) return std::nullopt;
            changed.booleans[*name] = *v;
        } else {
            std::size_t at = 0;
            if (!r.skip_value(*type, at) || at != type->size()) return std::nullopt;
        }
    }
    // The reader is bounded by the body, not by the array, so an entry that runs past the array's
    // end shows up here. The list of invalidated names after it is left unread.
    if (r.pos() != end) return std::nullopt;
    return changed;
}

std::optional<NameOwner> name_owner_changed(const Message& signal) {
    if (signal.kind != Kind::Signal || signal.interface != "org.freedesktop.DBus" ||
        signal.member != "NameOwnerChanged" || signal.signature != "sss")
        return std::nullopt;
    Reader r(signal.body.data(), signal.body.size());
    auto name = r.string();
    // Read only to get past it to the new owner.
    const auto old_owner = r.string();
    auto new_owner = r.string();
    if (!name || !old_owner || !new_owner) return std::nullopt;
    return NameOwner{std::move(*name), std::move(*new_owner)};
}

}  // namespace orvel::access::bus
