/*
 * Checks the catalogue from JSON text to displayed values. Most reading cases go through
 * read_catalog() in one table, where a single unreadable declared value is expected to empty the
 * whole result, while undeclared keys are harmless. Separate tests cover malformed text and the
 * limits on depth and memory. The rest exercise the helpers that work on records and site
 * settings: title fallbacks, price text, cell classification, trimming and contact lists. The
 * tests share no state and can run in any order.
 */
#include "catalog/catalog.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using nlohmann::json;
using Products = std::vector<Product>;

// One row of the acceptance table. Rows without a check only compare the number of products.
struct CatalogCase {
    const char* what;
    const char* body;  // a whole catalogue reply
    // Zero covers both an unreadable reply and a valid empty list, since read_catalog() returns an
    // empty vector for either.
    std::size_t count;
    // Empty by default, and calling an empty std::function throws, so the loop tests it first.
    std::function<void(const Products&)> check = {};
};

// The rows with count 0 mostly break one declared value each, at every level from the reply down
// to a single cell. Several pair a good product with a bad one, to show that the good one isn't
// kept on its own.
TEST(CatalogReading, AcceptanceRules) {
    const std::vector<CatalogCase> cases = {
        {"only app", R"({"products":[{"app":"demo"}]})", 1,
         [](const Products& p) {
             const Product& only = p[0];
             EXPECT_EQ(only.app, "demo");
             // Absent optional fields keep the defaults of an empty record. That differs from a
             // field that is present but null, which further rows expect to empty the result.
             EXPECT_EQ(only.name, "");
             EXPECT_EQ(only.tagline, "");
             EXPECT_EQ(only.desc, "");
             EXPECT_EQ(only.hero, "");
             EXPECT_TRUE(only.intro.empty());
             EXPECT_TRUE(only.plans.empty());
             EXPECT_TRUE(only.compare.tiers.empty());
             EXPECT_TRUE(only.compare.features.empty());
             // With no name, the title falls back to the app identifier.
             EXPECT_EQ(display_title(only), "demo");
         }},
        {"every field",
         R"({"products":[{"app":"ed","name":"编辑器","tagline":"快","desc":"说明","hero":"https://h/1.png",
             "intro":[{"image":"i.png","title":"亮点","body":"正文"}],
             "plans":[{"id":"pro","name":"专业版","price":199,"tier":"t2","note":"一年","days":365}],
             "compare":{"tiers":[{"name":"免费","price":"0","note":"n","plan":""},{"name":"Pro","price":"¥199","plan":"pro"}],
                        "features":[{"name":"同步","values":["—","✓"]}]}}]})",
         1,
         [](const Products& p) {
             const Product& ed = p[0];
             EXPECT_EQ(ed.name, "编辑器");
             EXPECT_EQ(ed.tagline, "快");
             EXPECT_EQ(ed.desc, "说明");
             EXPECT_EQ(ed.hero, "https://h/1.png");
             // ASSERT rather than EXPECT before indexing: with the wrong size, the next lines
             // would read past the end.
             ASSERT_EQ(ed.intro.size(), 1u);
             EXPECT_EQ(ed.intro[0].image, "i.png");
             EXPECT_EQ(ed.intro[0].title, "亮点");
             EXPECT_EQ(ed.intro[0].body, "正文");
             ASSERT_EQ(ed.plans.size(), 1u);
             EXPECT_EQ(ed.plans[0].id, "pro");
             EXPECT_EQ(ed.plans[0].name, "专业版");
             // The JSON holds the integer 199, while the record stores prices as double.
             EXPECT_EQ(ed.plans[0].price, 199.0);
             EXPECT_EQ(ed.plans[0].tier, "t2");
             EXPECT_EQ(ed.plans[0].note, "一年");
             EXPECT_EQ(ed.plans[0].days, 365);
             ASSERT_EQ(ed.compare.tiers.size(), 2u);
             EXPECT_EQ(ed.compare.tiers[0].name, "免费");
             // This tier gives "plan" as an empty string, which is a readable value.
             EXPECT_EQ(ed.compare.tiers[0].plan, "");
             EXPECT_EQ(ed.compare.tiers[1].price, "¥199");
             // The second tier has no "note" key at all and ends up with the same empty text as an
             // explicit "".
             EXPECT_EQ(ed.compare.tiers[1].note, "");
             EXPECT_EQ(ed.compare.tiers[1].plan, "pro");
             ASSERT_EQ(ed.compare.features.size(), 1u);
             EXPECT_EQ(ed.compare.features[0].name, "同步");
             EXPECT_EQ(ed.compare.features[0].values, (std::vector<std::string>{"—", "✓"}));
         }},
        {"order kept", R"({"products":[{"app":"z"},{"app":"a"},{"app":"m"}]})", 3,
         [](const Products& p) {
             // The names are deliberately unsorted, so a reader that sorted them would fail here.
             EXPECT_EQ(p[0].app, "z");
             EXPECT_EQ(p[1].app, "a");
             EXPECT_EQ(p[2].app, "m");
         }},
        {"empty app is still an app", R"({"products":[{"app":""}]})", 1},
        {"empty list", R"({"products":[]})", 0},
        {"products absent", R"({"items":[{"app":"a"}]})", 0},
        {"products null", R"({"products":null})", 0},
        {"products an object", R"({"products":{"app":"a"}})", 0},
        {"body not an object", R"([{"app":"a"}])", 0},
        {"element not an object", R"({"products":[{"app":"a"},"b"]})", 0},
        {"element null", R"({"products":[null]})", 0},
        {"product without app", R"({"products":[{"app":"a"},{"name":"x"}]})", 0},
        {"app null", R"({"products":[{"app":null}]})", 0},
        {"app a number", R"({"products":[{"app":1}]})", 0},
        {"app case-sensitive", R"({"products":[{"App":"a"}]})", 0},
        {"plan without id", R"({"products":[{"app":"a","plans":[{"name":"p"}]}]})", 0},
        {"product name null", R"({"products":[{"app":"a","name":null}]})", 0},
        {"product tagline number", R"({"products":[{"app":"a","tagline":3}]})", 0},
        {"product hero array", R"({"products":[{"app":"a","hero":["x"]}]})", 0},
        {"plan name null", R"({"products":[{"app":"a","plans":[{"id":"p","name":null}]}]})", 0},
        {"section title null", R"({"products":[{"app":"a","intro":[{"title":null}]}]})", 0},
        {"section not an object", R"({"products":[{"app":"a","intro":["x"]}]})", 0},
        {"tier name null", R"({"products":[{"app":"a","compare":{"tiers":[{"name":null}]}}]})", 0},
        {"tier price a number", R"({"products":[{"app":"a","compare":{"tiers":[{"price":9}]}}]})", 0},
        {"feature name null", R"({"products":[{"app":"a","compare":{"features":[{"name":null}]}}]})", 0},
        {"intro null", R"({"products":[{"app":"a","intro":null}]})", 0},
        {"plans null", R"({"products":[{"app":"a","plans":null}]})", 0},
        {"plans an object", R"({"products":[{"app":"a","plans":{"id":"p"}}]})", 0},
        {"tiers null", R"({"products":[{"app":"a","compare":{"tiers":null}}]})", 0},
        {"features null", R"({"products":[{"app":"a","compare":{"features":null}}]})", 0},
        {"values null", R"({"products":[{"app":"a","compare":{"features":[{"values":null}]}}]})", 0},
        {"values element a number", R"({"products":[{"app":"a","compare":{"features":[{"values":["✓",1]}]}}]})", 0},
        {"values element null", R"({"products":[{"app":"a","compare":{"features":[{"values":[null]}]}}]})", 0},
        {"compare null", R"({"products":[{"app":"a","compare":null}]})", 0},
        {"compare an array", R"({"products":[{"app":"a","compare":[[],[]]}]})", 0},
        {"compare empty object", R"({"products":[{"app":"a","compare":{}}]})", 1},
        {"price and days null", R"({"products":[{"app":"a","plans":[{"id":"p","price":null,"days":null}]}]})", 1,
         [](const Products& p) {
             // Price and days are the two fields where null is accepted; it leaves them without a
             // value and keeps the plan.
             EXPECT_FALSE(p[0].plans[0].price.has_value());
             EXPECT_FALSE(p[0].plans[0].days.has_value());
             EXPECT_EQ(display_name(p[0].plans[0]), "p");
         }},
        {"price 30.5", R"({"products":[{"app":"a","plans":[{"id":"p","price":30.5}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(price_text(*p[0].plans[0].price), "¥30.50"); }},
        {"price 30", R"({"products":[{"app":"a","plans":[{"id":"p","price":30}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(price_text(*p[0].plans[0].price), "¥30"); }},
        {"price 30.0", R"({"products":[{"app":"a","plans":[{"id":"p","price":30.0}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(price_text(*p[0].plans[0].price), "¥30"); }},
        {"price negative", R"({"products":[{"app":"a","plans":[{"id":"p","price":-2}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(p[0].plans[0].price, -2.0); }},
        {"price beyond int64", R"({"products":[{"app":"a","plans":[{"id":"p","price":18446744073709551615}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(p[0].plans[0].price, 18446744073709551615.0); }},
        {"price a string", R"({"products":[{"app":"a","plans":[{"id":"p","price":"30"}]}]})", 0},
        {"price a bool", R"({"products":[{"app":"a","plans":[{"id":"p","price":true}]}]})", 0},
        {"days 30.5", R"({"products":[{"app":"a","plans":[{"id":"p","days":30.5}]}]})", 0},
        {"days 30.0", R"({"products":[{"app":"a","plans":[{"id":"p","days":30.0}]}]})", 0},
        {"days a string", R"({"products":[{"app":"a","plans":[{"id":"p","days":"30"}]}]})", 0},
        {"days int64 max", R"({"products":[{"app":"a","plans":[{"id":"p","days":9223372036854775807}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(p[0].plans[0].days, std::numeric_limits<std::int64_t>::max()); }},
        {"days int64 min", R"({"products":[{"app":"a","plans":[{"id":"p","days":-9223372036854775808}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(p[0].plans[0].days, std::numeric_limits<std::int64_t>::min()); }},
        {"days above int64", R"({"products":[{"app":"a","plans":[{"id":"p","days":9223372036854775808}]}]})", 0},
        {"days above uint64", R"({"products":[{"app":"a","plans":[{"id":"p","days":18446744073709551616}]}]})", 0},
        {"repeated key: last wins", R"({"products":[{"app":"a","name":"first","name":"second"}]})", 1,
         [](const Products& p) { EXPECT_EQ(display_title(p[0]), "second"); }},
        {"repeated key: a bad first value is overridden",
         R"({"products":[{"app":"a","plans":null,"plans":[{"id":"p","price":1,"price":2.5}]}]})", 1,
         [](const Products& p) { EXPECT_EQ(p[0].plans[0].price, 2.5); }},
        {"repeated products: last wins", R"({"products":null,"products":[{"app":"a"},{"app":"b"}]})", 2},
        {"undeclared keys anywhere",
         R"({"version":null,"products":[{"app":"a","x":null,"Name":1,
             "intro":[{"x":null}],"plans":[{"id":"p","x":[null]}],
             "compare":{"x":null,"tiers":[{"x":{}}],"features":[{"x":1,"values":[]}]}}]})",
         1,
         [](const Products& p) {
             // "Name" with a capital is an undeclared key, so its number neither fills the name
             // nor spoils the product.
             EXPECT_EQ(p[0].name, "");
             // A section that holds nothing but an undeclared key is still a section, with all its
             // texts empty.
             EXPECT_EQ(p[0].intro.size(), 1u);
             EXPECT_EQ(p[0].compare.features[0].values.size(), 0u);
         }},
    };

    for (const auto& c : cases) {
        // Names the row in any failure message, including those raised inside its check.
        SCOPED_TRACE(c.what);
        const Products products = read_catalog(c.body);
        // A wrong count ends the whole test, so later rows don't run. Going on would let the
        // checks index products that aren't there.
        ASSERT_EQ(products.size(), c.count);
        if (c.check) c.check(products);
    }
}

// The body has to be one complete document. A readable product list followed by a stray character
// or a second document is refused, as are a trailing comma and a byte that isn't valid UTF-8. The
// last body does parse, but its root is an array and so holds no list.
TEST(CatalogReading, TextThatIsNotOneJsonDocumentGivesNoProducts) {
    for (const std::string body : {"", "{", R"({"products":[{"app":"a"}]} x)", R"({"products":[{"app":"a"}]}{})",
                                   R"({"products":[{"app":"a"},]})", "\xFF", R"([{"app":"a"}])"}) {
        EXPECT_TRUE(read_catalog(body).empty()) << body;
    }
}

// Records are read from the parser's events; nesting and the memory the records would take are
// bounded, and either bound makes the whole reply unreadable.
TEST(CatalogReading, LimitsMakeTheWholeReplyUnreadable) {
    // Balanced brackets, so the text is valid JSON and only the depth can be the reason for
    // refusal.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string undeclared_deep = R"({"products":[{"app":"a","x":)" + deep + "}]}";
    // The nesting sits under an undeclared key, whose content is skipped but still counted. The
    // document, the list and the product add three levels, which makes 603 open containers at the
    // deepest point.
    EXPECT_TRUE(read_catalog(undeclared_deep).empty());
    // The same text is readable once the limit is above 603, which shows that the default depth
    // caused the refusal.
    EXPECT_EQ(read_catalog(undeclared_deep, CatalogLimits{.depth = 1000}).size(), 1u);

    std::string many = R"({"products":[)";
    // A comma goes before each element except the first, since a trailing one would make the text
    // invalid.
    for (int i = 0; i < 1000; ++i) many += std::string(i ? "," : "") + R"({"app":"a"})";
    many += "]}";
    EXPECT_EQ(read_catalog(many).size(), 1000u);
    // The budget is charged for each growth of the list, not for its final size. Growing to 32
    // products costs 1+2+4+8+16+32 = 63 of them; the next step adds 64, and 127 exceeds the 100
    // allowed, so reading stops at the 33rd product.
    EXPECT_TRUE(read_catalog(many, CatalogLimits{.record_bytes = 100 * sizeof(Product)}).empty());
    // Texts count too: one long name is enough.
    const std::string long_name = R"({"products":[{"app":"a","name":")" + std::string(5000, 'n') + R"("}]})";
    // The default budget has room for this name, so the refusal below comes from the smaller
    // limit.
    EXPECT_EQ(read_catalog(long_name).size(), 1u);
    // The name alone is charged more than 5000 bytes, against a limit of 4000.
    EXPECT_TRUE(read_catalog(long_name, CatalogLimits{.record_bytes = 4000}).empty());
}

// The fallback applies only when the name is empty. A product falls back to its app and a plan to
// its id.
TEST(CatalogDisplay, TitlesFallBackToIdentifiers) {
    Product product;
    product.app = "app-id";
    EXPECT_EQ(display_title(product), "app-id");
    product.name = "名称";
    EXPECT_EQ(display_title(product), "名称");

    Plan plan;
    plan.id = "plan-id";
    EXPECT_EQ(display_name(plan), "plan-id");
    // A single space isn't empty, so it is shown as it stands and not replaced by the id.
    plan.name = " ";
    EXPECT_EQ(display_name(plan), " ");
}

// Whole values are written without decimals and others with exactly two. 19.999 isn't whole, so it
// rounds to 20.00 and keeps its zeros, while 30.0 becomes plain 30. Negative zero loses its sign.
// Values outside the 64-bit integer range, infinities included, come out as the nearest end of
// that range.
TEST(CatalogPriceText, WholeNumbersAndTwoDecimals) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {199, "¥199"},
        {19.9, "¥19.90"},
        {0.5, "¥0.50"},
        {30.0, "¥30"},
        {0, "¥0"},
        {-0.0, "¥0"},
        {-5, "¥-5"},
        {-0.5, "¥-0.50"},
        {0.1 + 0.2, "¥0.30"},
        {19.999, "¥20.00"},
        {1234567.25, "¥1234567.25"},
        {1e15, "¥1000000000000000"},
        {1e300, "¥9223372036854775807"},
        {-1e300, "¥-9223372036854775808"},
        {9223372036854775808.0, "¥9223372036854775807"},
        {std::numeric_limits<double>::infinity(), "¥9223372036854775807"},
        {-std::numeric_limits<double>::infinity(), "¥-9223372036854775808"},
    };
    // The value is added to the message because the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(price_text(c.value), c.text) << c.value;
}

// White space is trimmed first, Unicode spaces such as U+3000 and U+00A0 included, and the
// remainder is compared as a whole. One check mark means included; nothing, an em dash or a single
// hyphen means not included. Anything else is text, even a doubled mark or a similar-looking
// character.
TEST(CatalogCellClass, TrimsThenClassifies) {
    const struct {
        const char* cell;
        CellClass cls;
        // Compared only for rows of class Text; in the other rows it is a placeholder.
        const char* text;
    } cases[] = {
        {"✓", CellClass::Included, ""},
        {"  ✓ ", CellClass::Included, ""},
        {"\t\r\n✓\n", CellClass::Included, ""},
        {"\u3000✓\u3000", CellClass::Included, ""},
        {"\u00a0✓\u2003", CellClass::Included, ""},
        {"", CellClass::NotIncluded, ""},
        {"   ", CellClass::NotIncluded, ""},
        {"\u3000", CellClass::NotIncluded, ""},
        {"—", CellClass::NotIncluded, ""},
        {" — ", CellClass::NotIncluded, ""},
        {"-", CellClass::NotIncluded, ""},
        {"\t-\t", CellClass::NotIncluded, ""},
        {"–", CellClass::Text, "–"},  // en dash is just text
        {"✔", CellClass::Text, "✔"},
        {"✓✓", CellClass::Text, "✓✓"},
        {"--", CellClass::Text, "--"},
        {"  10 GB \u3000", CellClass::Text, "10 GB"},
        {" 每月 5 次 ", CellClass::Text, "每月 5 次"},
        {"\u200b✓", CellClass::Text, "\u200b✓"},  // zero-width space is not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        const Cell cell = cell_class(c.cell);
        EXPECT_EQ(cell.cls, c.cls);
        // For the other classes only the class is checked, so this test sets no rule for what
        // their text holds.
        if (c.cls == CellClass::Text) {
            EXPECT_EQ(cell.text, c.text);
        }
    }

    // Three tiers, two values: a padded check mark, an em dash and a missing third cell.
    const auto products = read_catalog(R"({"products":[{"app":"a","compare":{
        "tiers":[{"name":"A"},{"name":"B"},{"name":"C"}],
        "features":[{"name":"f","values":[" ✓ ","—"]}]}}]})");
    // The raw string contains line breaks between its JSON tokens, which the parser skips as white
    // space.
    ASSERT_EQ(products.size(), 1u);
    const auto& feature = products[0].compare.features[0];
    std::vector<CellClass> row;
    // Walks the tiers, not the values, because a feature may list fewer values than there are
    // tiers. At i = 2 the values have run out, and the empty text used instead classifies as not
    // included.
    for (std::size_t i = 0; i < products[0].compare.tiers.size(); ++i)
        row.push_back(cell_class(i < feature.values.size() ? feature.values[i] : "").cls);
    EXPECT_EQ(row, (std::vector<CellClass>{CellClass::Included, CellClass::NotIncluded, CellClass::NotIncluded}));
}

// Only the ends are trimmed: the two spaces between "a" and "b" stay. Text made of nothing but
// wide spaces becomes empty.
TEST(CatalogCellClass, TrimKeepsInnerSpaceAndHandlesAllSpace) {
    EXPECT_EQ(trim("  a  b \t"), "a  b");
    EXPECT_EQ(trim("\u3000\u3000"), "");
    EXPECT_EQ(trim("\r\n https://x.cn \r\n"), "https://x.cn");
    EXPECT_EQ(trim("中 文"), "中 文");
}

TEST(CatalogSite, AccessorsApplyTheirDefaults) {
    // None of these has a usable key: null, an array, a string and an empty object. The accessors
    // must accept any JSON value and return their defaults instead of throwing.
    for (const json& site : {json(nullptr), json::array(), json("x"), json::object()}) {
        SCOPED_TRACE(site.dump());
        EXPECT_EQ(site_brand(site), "Orvelle");
        EXPECT_EQ(site_tagline(site), "");
        EXPECT_EQ(site_intro(site), "");
        EXPECT_TRUE(site_contacts(site).empty());
    }

    // The default brand replaces an empty string, a value of another type and a key in the wrong
    // case.
    EXPECT_EQ(site_brand(json::parse(R"({"brand":""})")), "Orvelle");
    EXPECT_EQ(site_brand(json::parse(R"({"brand":7})")), "Orvelle");
    EXPECT_EQ(site_brand(json::parse(R"({"Brand":"X"})")), "Orvelle");
    // A brand that isn't empty is returned unchanged, with the spaces around it.
    EXPECT_EQ(site_brand(json::parse(R"({"brand":" 奥维 "})")), " 奥维 ");

    const json site = json::parse(R"({"tagline":"好用","intro":["x"],"contacts":{"label":"a","value":"b"}})");
    EXPECT_EQ(site_tagline(site), "好用");
    // A value of the wrong type counts as absent for that key only; the tagline next to it is
    // still read.
    EXPECT_EQ(site_intro(site), "");
    // The contacts are a single object here instead of an array, and it isn't taken as a list of
    // one.
    EXPECT_TRUE(site_contacts(site).empty());
}

// Unlike the catalogue, a bad entry here costs only itself. An entry is kept when its value is a
// non-empty string. The label is optional, and one that isn't a string becomes empty.
TEST(CatalogSite, ContactsKeepOrderAndSkipEmptyValues) {
    const json site = json::parse(R"({"contacts":[
        {"label":"微信","value":""},
        {"value":"support@x.cn"},
        "not an object",
        null,
        {"label":"电话","value":"400-000"},
        {"label":5,"value":"v"},
        {"label":"QQ","value":12345},
        {"label":"邮箱","value":"b@x.cn","extra":true}]})");
    const auto contacts = site_contacts(site);
    // Eight entries go in. The one with an empty value, the string, the null and the one with a
    // numeric value drop out, which leaves four.
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].label, "");
    EXPECT_EQ(contacts[0].value, "support@x.cn");
    EXPECT_EQ(contacts[1].label, "电话");
    EXPECT_EQ(contacts[1].value, "400-000");
    // This entry had the number 5 as its label: the label is lost but the contact stays.
    EXPECT_EQ(contacts[2].label, "");
    EXPECT_EQ(contacts[2].value, "v");
    // Follows the skipped numeric entry directly, and its undeclared "extra" key has no effect.
    EXPECT_EQ(contacts[3].label, "邮箱");
    EXPECT_EQ(contacts[3].value, "b@x.cn");
}

}  // namespace
}  // namespace orvel
