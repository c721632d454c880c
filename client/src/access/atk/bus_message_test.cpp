// The D-Bus messages the reader watch reads come from any client of the session: what is read must
// be what was sent, and anything cut or bent must fail without reading past the bytes.
#include "access/atk/bus_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::access::bus {
namespace {

// Just enough of the wire format to write the signals the watch reads (little endian).
struct Bytes {
    std::vector<std::uint8_t> b;
    void pad(std::size_t n) {
        while (b.size() % n) b.push_back(0);
    }
    void u32(std::uint32_t v) {
        pad(4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    void sig(const std::string& s) {
        b.push_back(static_cast<std::uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // An array whose elements `fill` writes; its length filled in afterwards.
    template <class F>
    void array(std::size_t element_alignment, F fill) {
        u32(0);
        const std::size_t at = b.size() - 4;
        pad(element_alignment);
        const std::size_t start = b.size();
        fill();
        const auto length = static_cast<std::uint32_t>(b.size() - start);
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
};

std::vector<std::uint8_t> signal(const std::string& path, const std::string& interface, const std::string& member,
                                 const std::string& signature, const std::vector<std::uint8_t>& body) {
    Bytes m;
    m.b = {'l', 4, 0, 1};
    m.u32(static_cast<std::uint32_t>(body.size()));
    m.u32(7);
    m.array(8, [&] {
        const auto field = [&](std::uint8_t code, const char* type, const std::string& value) {
            m.pad(8);
            m.b.push_back(code);
            m.sig(type);
            if (std::string(type) == "g")
                m.sig(value);
            else
                m.str(value);
        };
        field(1, "o", path);
        field(2, "s", interface);
        field(3, "s", member);
        field(7, "s", ":1.42");
        field(8, "g", signature);
    });
    m.pad(8);
    m.b.insert(m.b.end(), body.begin(), body.end());
    return m.b;
}

// A status change as the accessibility bus sends it, with values of other types around the
// booleans (a string, a nested dictionary in a variant, a 64-bit number) and one invalidated name.
std::vector<std::uint8_t> status_change() {
    Bytes body;
    body.str("org.a11y.Status");
    body.array(8, [&] {
        body.pad(8);
        body.str("Name");
        body.sig("s");
        body.str("状态");
        body.pad(8);
        body.str("IsEnabled");
        body.sig("b");
        body.u32(1);
        body.pad(8);
        body.str("Nested");
        body.sig("a{sv}");
        body.array(8, [&] {
            body.pad(8);
            body.str("Inner");
            body.sig("t");
            body.pad(8);
            for (int i = 0; i < 8; ++i) body.b.push_back(0xff);
        });
        body.pad(8);
        body.str("ScreenReaderEnabled");
        body.sig("b");
        body.u32(0);
    });
    body.array(4, [&] { body.str("Other"); });
    return signal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged", "sa{sv}as", body.b);
}

TEST(BusMessage, ACallReadsBackAsWritten) {
    const Call call{"org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                    {"org.a11y.Status", "IsEnabled"}, NO_AUTO_START};
    const auto bytes = encode(call, 9);
    ASSERT_EQ(message_size(bytes.data(), bytes.size()), bytes.size());
    const auto m = decode(bytes.data(), bytes.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::MethodCall);
    EXPECT_EQ(m->serial, 9u);
    EXPECT_EQ(m->path, "/org/a11y/bus");
    EXPECT_EQ(m->interface, "org.freedesktop.DBus.Properties");
    EXPECT_EQ(m->member, "Get");
    EXPECT_EQ(m->signature, "ss");
    EXPECT_EQ(bytes[2], NO_AUTO_START);
    const std::string body(m->body.begin(), m->body.end());
    EXPECT_EQ(body, std::string("\x0f\0\0\0org.a11y.Status\0\x09\0\0\0IsEnabled\0", 34));
}

TEST(BusMessage, StatusChangeGivesItsBooleansPastValuesOfOtherTypes) {
    const auto bytes = status_change();
    const auto m = decode(bytes.data(), bytes.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sender, ":1.42");
    const auto changed = properties_changed(*m);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->interface, "org.a11y.Status");
    EXPECT_EQ(changed->booleans, (std::map<std::string, bool>{{"IsEnabled", true}, {"ScreenReaderEnabled", false}}));
    EXPECT_FALSE(name_owner_changed(*m));
    EXPECT_FALSE(get_reply_bool(*m));
}

TEST(BusMessage, CutOrBentMessagesFailWithinTheirBytes) {
    const auto whole = status_change();
    // Every cut: not yet whole, or not a message of that size.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        const auto size = message_size(cut.data(), cut.size());
        EXPECT_TRUE(!size || *size > n) << n;
        EXPECT_FALSE(decode(cut.data(), cut.size())) << n;
    }
    // Every byte changed to each of a few values: read or refused, never past the end (ASan).
    int refused = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        for (const std::uint8_t v : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
            auto bent = whole;
            bent[i] = v;
            const auto size = message_size(bent.data(), bent.size());
            if (!size || *size != bent.size()) {
                ++refused;
                continue;
            }
            if (const auto m = decode(bent.data(), bent.size())) {
                properties_changed(*m);
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
    // Another byte order, a size beyond the bus's limit: the stream cannot be followed.
    auto big_endian = whole;
    big_endian[0] = 'B';
    EXPECT_EQ(message_size(big_endian.data(), big_endian.size()), 0u);
    auto huge = whole;
    huge[7] = 0x7f;
    EXPECT_EQ(message_size(huge.data(), huge.size()), 0u);
}

}  // namespace
}  // namespace orvel::access::bus
