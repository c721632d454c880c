// The catalogue read straight from the parser's events into records: no document tree is built, so
// memory stays near the size of the reply plus the records it describes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "catalog/catalog.hpp"

namespace orvel {
namespace {

using nlohmann::json;

// What the next value is read as.
enum class Slot { Ignore, Document, Products, Product, String, Price, Days, Sections, Section, Plans, Plan, Compare,
                  Tiers, Tier, Features, Feature, Values, Cell };

// Fields of one record, numbered by position in the record's key table.
struct Field {
    // Keys are compared exactly, so "App" doesn't match "app" and counts as undeclared.
    const char* key;
    Slot slot;
};
constexpr Field ROOT_FIELDS[] = {{"products", Slot::Products}};
// The position of each entry is used elsewhere as a number. place_string() indexes its pointer
// array by it, and close() takes bit 0 to be "app". The text fields therefore come first, in the
// order of that pointer array, and the three container fields follow.
constexpr Field PRODUCT_FIELDS[] = {{"app", Slot::String},     {"name", Slot::String},  {"tagline", Slot::String},
                                    {"desc", Slot::String},    {"hero", Slot::String},  {"intro", Slot::Sections},
                                    {"plans", Slot::Plans},    {"compare", Slot::Compare}};
constexpr Field SECTION_FIELDS[] = {{"image", Slot::String}, {"title", Slot::String}, {"body", Slot::String}};
// "id" has to stay at position 0, because close() tests bit 0 of seen for it. "price" sits between
// text fields, which is why place_string() has a null entry at position 2.
constexpr Field PLAN_FIELDS[] = {{"id", Slot::String},   {"name", Slot::String}, {"price", Slot::Price},
                                 {"tier", Slot::String}, {"note", Slot::String}, {"days", Slot::Days}};
constexpr Field COMPARE_FIELDS[] = {{"tiers", Slot::Tiers}, {"features", Slot::Features}};
constexpr Field TIER_FIELDS[] = {{"name", Slot::String}, {"price", Slot::String}, {"note", Slot::String},
                                 {"plan", Slot::String}};
constexpr Field FEATURE_FIELDS[] = {{"name", Slot::String}, {"values", Slot::Values}};

using Record = std::variant<std::monostate, std::vector<Product>, Product, std::vector<IntroSection>, IntroSection,
                            std::vector<Plan>, Plan, Compare, std::vector<CmpTier>, CmpTier, std::vector<CmpFeature>,
                            CmpFeature, std::vector<std::string>>;

// One open array or object. An object reads a record key by key; an array collects elements.
struct Frame {
    Slot slot;      // what this container is read as (Ignore: skipped whole)
    bool is_array;
    // The alternative held matches slot, as set by empty_record(). Ignored containers and the
    // document hold monostate. Code that calls std::get on it relies on this pairing.
    Record record;
    int field = -1;             // object: the field of the current key, -1 for an undeclared key
    // Bit n stands for field n of the key table, so a table may have at most 32 entries. A Plan
    // with an unreadable "price" (field 2) has the value 4 here.
    std::uint32_t failed = 0;   // object: fields whose latest value was unreadable
    std::uint32_t seen = 0;     // object: fields that occurred
    bool ok = true;             // array: every element so far was readable
};

// Linear search over a table whose size is deduced from the array. The result is both an index
// into the table and a bit number in Frame::failed and Frame::seen.
template <std::size_t N>
int field_of(const Field (&fields)[N], const std::string& key) {
    for (std::size_t i = 0; i < N; ++i)
        if (key == fields[i].key) return static_cast<int>(i);
    return -1;
}

// Event handler for the parser, driven by a stack of open containers. Each value is read by the
// slot that current_slot() derives from the top frame. A container is built in its own frame and
// moved into its parent on close. An unreadable value doesn't stop parsing: it marks its parent,
// and the mark climbs as each container closes until the list itself is dropped. Returning false
// from a handler stops the parse, which is kept for limits and syntax errors.
class CatalogSax {
public:
    explicit CatalogSax(const CatalogLimits& limits) : limits_(limits) {}

    // The list, or nothing when the reply holds no readable one.
    std::optional<std::vector<Product>> take() { return std::move(products_); }

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
    // An integer literal too large for 64 bits also arrives here as a float, so such a "price" is
    // accepted while such a "days" is refused.
    bool number_float(json::number_float_t value, const json::string_t&) { return scalar(value); }
    // JSON text has no binary values. The handler exists because the parser's interface requires
    // it, and it counts as an unreadable value.
    bool binary(json::binary_t&) { return scalar(nullptr); }
    bool string(json::string_t& value) {
        const Slot slot = current_slot();
        if (slot == Slot::String || slot == Slot::Cell) {
            // Only text that will be kept is charged, and by capacity, since that is the buffer
            // the moved string takes along. Capacities up to 15 cost nothing; a text of 5000
            // characters costs at least 5001 bytes.
            if (!spend(value.capacity() > 15 ? value.capacity() + 1 : 0)) return false;
            return place_string(std::move(value));
        }
        // No other slot accepts a string, so only the type matters to scalar(). An empty string
        // value stands in for the text and avoids copying it.
        return scalar(json(json::value_t::string));
    }

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& key) {
        Frame& frame = frames_.back();
        // Clear the field first, so that an undeclared key doesn't inherit the field of the key
        // before it. Keys inside ignored containers stay at -1 through the default case.
        frame.field = -1;
        switch (frame.slot) {
            case Slot::Document: frame.field = field_of(ROOT_FIELDS, key); break;
            case Slot::Product: frame.field = field_of(PRODUCT_FIELDS, key); break;
            case Slot::Section: frame.field = field_of(SECTION_FIELDS, key); break;
            case Slot::Plan: frame.field = field_of(PLAN_FIELDS, key); break;
            case Slot::Compare: frame.field = field_of(COMPARE_FIELDS, key); break;
            case Slot::Tier: frame.field = field_of(TIER_FIELDS, key); break;
            case Slot::Feature: frame.field = field_of(FEATURE_FIELDS, key); break;
            default: break;
        }
        if (frame.field >= 0) {
            // A repeated key counts by its last occurrence only.
            frame.failed &= ~(1u << frame.field);
            frame.seen |= 1u << frame.field;
            // The list is stored outside the frame, so an earlier one must be dropped here.
            // Otherwise a readable "products" followed by "products":null would still return the
            // first list.
            if (frame.slot == Slot::Document) products_.reset();
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The slot of the value that comes next.
    Slot current_slot() const {
        if (frames_.empty()) return Slot::Document;
        const Frame& frame = frames_.back();
        if (frame.slot == Slot::Ignore) return Slot::Ignore;
        if (frame.is_array) {
            switch (frame.slot) {
                case Slot::Products: return Slot::Product;
                case Slot::Sections: return Slot::Section;
                case Slot::Plans: return Slot::Plan;
                case Slot::Tiers: return Slot::Tier;
                case Slot::Features: return Slot::Feature;
                case Slot::Values: return Slot::Cell;
                default: return Slot::Ignore;
            }
        }
        if (frame.field < 0) return Slot::Ignore;
        switch (frame.slot) {
            case Slot::Document: return ROOT_FIELDS[frame.field].slot;
            case Slot::Product: return PRODUCT_FIELDS[frame.field].slot;
            case Slot::Section: return SECTION_FIELDS[frame.field].slot;
            case Slot::Plan: return PLAN_FIELDS[frame.field].slot;
            case Slot::Compare: return COMPARE_FIELDS[frame.field].slot;
            case Slot::Tier: return TIER_FIELDS[frame.field].slot;
            case Slot::Feature: return FEATURE_FIELDS[frame.field].slot;
            default: return Slot::Ignore;
        }
    }

    // The current value could not be read as its slot wants.
    void fail() {
        if (frames_.empty()) return;  // a document that is not an object: no products
        Frame& frame = frames_.back();
        if (frame.is_array) frame.ok = false;
        else if (frame.field >= 0) frame.failed |= 1u << frame.field;
    }

    // Adds to a running total that is never reduced, even when a repeated key replaces a record.
    // Reaching the limit exactly is still allowed.
    bool spend(std::size_t bytes) {
        used_ += bytes;
        return used_ <= limits_.record_bytes;
    }

    // Handles every value that is neither a container nor text to be stored. It returns true even
    // for an unreadable value, so parsing goes on: a later occurrence of the same key may still
    // replace it, and syntax errors further on are still found.
    bool scalar(const json& value) {
        const Slot slot = current_slot();
        switch (slot) {
            case Slot::Ignore: return true;
            case Slot::Price: {
                Plan& plan = std::get<Plan>(frames_.back().record);
                // Null means no price. The reset matters for a repeated key: with
                // "price":1,"price":null the 1 must not survive.
                if (value.is_null()) plan.price.reset();
                else if (value.is_number()) plan.price = value.get<double>();
                else fail();
                return true;
            }
            case Slot::Days: {
                Plan& plan = std::get<Plan>(frames_.back().record);
                if (value.is_null()) {
                    plan.days.reset();
                } else if (value.is_number_unsigned()) {
                    // The parser reports non-negative integers as unsigned, and
                    // is_number_integer() is true for those too, so the unsigned test must come
                    // first. 9223372036854775807 is accepted; 9223372036854775808 fails here
                    // instead of wrapping to a negative number.
                    const auto v = value.get<std::uint64_t>();
                    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail();
                    else plan.days = static_cast<std::int64_t>(v);
                } else if (value.is_number_integer()) {
                    plan.days = value.get<std::int64_t>();
                } else {
                    fail();  // a fraction, even .0
                }
                return true;
            }
            default: fail(); return true;
        }
    }

    // Called only for the String and Cell slots. An array on top is then a feature's value list,
    // and for an object frame.field is a valid index of a text field.
    bool place_string(std::string&& value) {
        Frame& frame = frames_.back();
        if (frame.is_array) {
            auto& values = std::get<std::vector<std::string>>(frame.record);
            if (!grow(values)) return false;
            values.push_back(std::move(value));
            return true;
        }
        const int f = frame.field;
        // Each pointer array mirrors the order of the matching key table. For a Plan, "tier" is
        // field 3 and lands on the fourth pointer; the null at 2 is never reached because "price"
        // has its own slot. Reordering a table means reordering the array here.
        std::visit(
            [&](auto& record) {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, Product>) {
                    std::string* fields[] = {&record.app, &record.name, &record.tagline, &record.desc, &record.hero};
                    *fields[f] = std::move(value);
                } else if constexpr (std::is_same_v<T, IntroSection>) {
                    std::string* fields[] = {&record.image, &record.title, &record.body};
                    *fields[f] = std::move(value);
                } else if constexpr (std::is_same_v<T, Plan>) {
                    std::string* fields[] = {&record.id, &record.name, nullptr, &record.tier, &record.note};
                    *fields[f] = std::move(value);
                } else if constexpr (std::is_same_v<T, CmpTier>) {
                    std::string* fields[] = {&record.name, &record.price, &record.note, &record.plan};
                    *fields[f] = std::move(value);
                } else if constexpr (std::is_same_v<T, CmpFeature>) {
                    record.name = std::move(value);
                }
            },
            frame.record);
        return true;
    }

    // Lists are arrays, records objects; other slots take no container.
    static std::optional<bool> container_of(Slot slot) {
        switch (slot) {
            case Slot::Products: case Slot::Sections: case Slot::Plans: case Slot::Tiers: case Slot::Features:
            case Slot::Values:
                return true;
            case Slot::Document: case Slot::Product: case Slot::Section: case Slot::Plan: case Slot::Compare:
            case Slot::Tier: case Slot::Feature:
                return false;
            default:
                return std::nullopt;
        }
    }

    static Record empty_record(Slot slot) {
        switch (slot) {
            case Slot::Products: return std::vector<Product>{};
            case Slot::Product: return Product{};
            case Slot::Sections: return std::vector<IntroSection>{};
            case Slot::Section: return IntroSection{};
            case Slot::Plans: return std::vector<Plan>{};
            case Slot::Plan: return Plan{};
            case Slot::Compare: return Compare{};
            case Slot::Tiers: return std::vector<CmpTier>{};
            case Slot::Tier: return CmpTier{};
            case Slot::Features: return std::vector<CmpFeature>{};
            case Slot::Feature: return CmpFeature{};
            case Slot::Values: return std::vector<std::string>{};
            default: return std::monostate{};
        }
    }

    // Counts what a vector's next growth allocates (the standard library doubles the capacity).
    // The sum never goes down, so it also bounds the old and new buffers held at once.
    template <typename T>
    bool grow(const std::vector<T>& list) {
        // Must be asked before the push_back, while size and capacity still show whether that push
        // will reallocate. Adding five elements one by one is charged as 1+2+4+8 = 15 elements.
        if (list.size() < list.capacity()) return true;
        return spend(std::max<std::size_t>(1, 2 * list.capacity()) * sizeof(T));
    }

    bool open(bool is_array) {
        // Ignored containers also take a frame, so the depth limit covers content under undeclared
        // keys too.
        if (frames_.size() >= limits_.depth) return false;
        const Slot slot = current_slot();
        Frame frame{Slot::Ignore, is_array, std::monostate{}};
        if (slot != Slot::Ignore) {
            if (container_of(slot) == is_array) {
                frame.slot = slot;
                frame.record = empty_record(slot);
            } else {
                fail();  // the wrong kind of value: unreadable, and skipped whole
            }
        }
        frames_.push_back(std::move(frame));
        return true;
    }

    bool close() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        // Nothing is left to pass on: a container of the wrong kind was already marked as a
        // failure by open(), one under an undeclared key doesn't matter, and the document's list
        // is in products_.
        if (frame.slot == Slot::Ignore || frame.slot == Slot::Document) return true;
        // A record with any failed field is unreadable as a whole, and so is a list with any
        // failed element. One null section title thus fails the section, "intro", the product and
        // finally the entire list.
        bool ok = frame.is_array ? frame.ok : frame.failed == 0;
        // Only presence is tested here, so an empty "app" passes. An "app" that is null was seen
        // but has its failed bit set, so it is already refused above.
        if (frame.slot == Slot::Product && !(frame.seen & 1u)) ok = false;  // no "app"
        if (frame.slot == Slot::Plan && !(frame.seen & 1u)) ok = false;     // no "id"
        if (!ok) {
            fail();
            return true;
        }
        if (frame.slot == Slot::Products) {
            // The document frame holds no record, so the finished list goes to the member instead
            // of through deliver().
            products_ = std::move(std::get<std::vector<Product>>(frame.record));
            return true;
        }
        // A parent is certain to exist: only the document has none, and it returned above.
        Frame& parent = frames_.back();
        std::visit(
            [&](auto& child) {
                using T = std::decay_t<decltype(child)>;
                if constexpr (!std::is_same_v<T, std::monostate>) deliver(parent, std::move(child));
            },
            frame.record);
        return !over_budget_;
    }

    template <typename T>
    void deliver(Frame& parent, T&& child) {
        std::visit(
            [&](auto& target) {
                using P = std::decay_t<decltype(target)>;
                // The child's type alone decides its place, because no parent has two members of
                // the same container type. std::visit compiles every pairing of parent and child,
                // so pairs that can't occur simply do nothing. Assignment replaces what an earlier
                // occurrence of the key delivered.
                if constexpr (std::is_same_v<P, std::vector<std::decay_t<T>>>) {
                    if (!grow(target)) over_budget_ = true;
                    target.push_back(std::forward<T>(child));
                } else if constexpr (std::is_same_v<P, Product>) {
                    if constexpr (std::is_same_v<std::decay_t<T>, std::vector<IntroSection>>) target.intro = std::forward<T>(child);
                    if constexpr (std::is_same_v<std::decay_t<T>, std::vector<Plan>>) target.plans = std::forward<T>(child);
                    if constexpr (std::is_same_v<std::decay_t<T>, Compare>) target.compare = std::forward<T>(child);
                } else if constexpr (std::is_same_v<P, Compare>) {
                    if constexpr (std::is_same_v<std::decay_t<T>, std::vector<CmpTier>>) target.tiers = std::forward<T>(child);
                    if constexpr (std::is_same_v<std::decay_t<T>, std::vector<CmpFeature>>) target.features = std::forward<T>(child);
                } else if constexpr (std::is_same_v<P, CmpFeature>) {
                    if constexpr (std::is_same_v<std::decay_t<T>, std::vector<std::string>>) target.values = std::forward<T>(child);
                }
            },
            parent.record);
    }

    CatalogLimits limits_;
    std::vector<Frame> frames_;
    std::optional<std::vector<Product>> products_;
    std::size_t used_ = 0;
    // Set by deliver(), which can't return a result through the visit. close() turns it into false
    // to stop the parse.
    bool over_budget_ = false;
};

}  // namespace

// An unreadable reply and an empty list both give an empty vector, so a caller can't tell them
// apart. No exception leaves this function.
std::vector<Product> read_catalog(std::string_view body, const CatalogLimits& limits) {
    try {
        CatalogSax sax(limits);
        // The parse must succeed to the end of the body. With text after the document, a list
        // already stored in the handler is discarded.
        if (!json::sax_parse(body.begin(), body.end(), &sax)) return {};
        auto products = sax.take();
        return products ? std::move(*products) : std::vector<Product>{};
    } catch (...) {
        return {};
    }
}

}  // namespace orvel
