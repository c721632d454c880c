#include "files/orders_file.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "temp_dir.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* ME = "me@example.com";
constexpr const char* OTHER = "other@example.com";

OrderRecord order(std::string id, std::string status, std::uint64_t created = 1000) {
    OrderRecord r;
    r.order_id = std::move(id);
    r.app = "notes";
    r.product = "云笔记";
    r.plan = "月付";
    r.amount = 19.9;
    r.created = created;
    r.status = std::move(status);
    r.qr = "data:image/png;base64,AAAA";
    r.note = "备注写邮箱";
    return r;
}

struct FileCase {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    std::size_t mine;                  // orders of ME after loading
    bool moved_aside;
};

TEST(OrdersFile, LoadsWhatItCanAndMovesTheRestAside) {
    OrdersBook others;
    others.put(OTHER, order("o-1", "pending"));
    OrdersBook mine;
    mine.put(ME, order("m-1", "await_confirm"));
    mine.put(ME, order("m-2", "refunded_by_hand"));  // a status nobody told us of
    const FileCase cases[] = {
        {"missing", std::nullopt, 0, false},
        {"empty", "", 0, true},
        {"damaged", R"({"accounts":{"me@example.com":[{"orderId":"m-1")", 0, true},
        {"byte-order mark", "\xEF\xBB\xBF" + orders_text(mine), 0, true},
        {"a member of the wrong type", R"({"accounts":{"me@example.com":[{"orderId":7,"status":"paid"}]}})", 0, true},
        {"not an orders file", R"({"email":"me@example.com","token":"t"})", 0, true},
        {"another account's orders only", orders_text(others), 0, false},
        {"mine, an unknown status among them", orders_text(mine), 2, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / std::string(ORDERS_FILE_NAME);
        if (c.bytes) TempDir::write(file, *c.bytes);
        const OrdersBook book = load_orders(file);
        EXPECT_EQ(book.of(ME).size(), c.mine);
        EXPECT_EQ(fs::exists(dir / (std::string(ORDERS_FILE_NAME) + ".bad")), c.moved_aside);
        if (c.moved_aside) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(TempDir::read(dir / (std::string(ORDERS_FILE_NAME) + ".bad")), *c.bytes);
        }
        if (c.mine == 2) {
            EXPECT_EQ(book.of(ME)[0].status, "refunded_by_hand");
        }
    }
}

TEST(OrdersFile, RoundTripsAndKeepsNoPaymentCodeOfAFinishedOrder) {
    TempDir dir;
    const fs::path file = dir / std::string(ORDERS_FILE_NAME);
    OrdersBook book;
    book.put(ME, order("m-1", "pending", 1));
    OrderRecord paid = order("m-2", "await_confirm", 2);
    book.put(ME, paid);
    paid.status = "paid";
    book.put(ME, paid);  // the same order, now confirmed: replaced where it stands
    OrderRecord dismissed = order("m-3", "pending", 3);
    dismissed.dismissed = true;
    book.put(ME, dismissed);
    OrderRecord no_amount = order("m-4", "pending", 4);
    no_amount.amount.reset();
    book.put(ME, no_amount);
    ASSERT_TRUE(save_orders(file, book));
    EXPECT_EQ(load_orders(file), book);

    const auto& orders = book.of(ME);
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0].order_id, "m-4");
    EXPECT_EQ(orders[2].order_id, "m-2");
    EXPECT_EQ(orders[2].status, "paid");
    EXPECT_FALSE(orders[2].qr);
    EXPECT_TRUE(orders[1].dismissed);
    EXPECT_FALSE(orders[1].unfinished());
    EXPECT_FALSE(orders[1].qr);
    EXPECT_TRUE(orders[3].qr);

    const std::string text = TempDir::read(file);
    std::size_t codes = 0;
    for (auto at = text.find("data:image"); at != std::string::npos; at = text.find("data:image", at + 1)) ++codes;
    EXPECT_EQ(codes, 2u);  // the two unfinished orders only
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find("token"), std::string::npos);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(OrdersFile, KeepsTheFiftyNewestPerAccount) {
    OrdersBook book;
    book.put(OTHER, order("o-1", "paid"));
    for (int i = 1; i <= 60; ++i) book.put(ME, order("m-" + std::to_string(i), "paid", static_cast<std::uint64_t>(i)));
    const auto& orders = book.of(ME);
    ASSERT_EQ(orders.size(), ORDERS_KEPT);
    EXPECT_EQ(orders.front().order_id, "m-60");
    EXPECT_EQ(orders.back().order_id, "m-11");
    EXPECT_EQ(book.of(OTHER).size(), 1u);
}

TEST(OrdersFile, ResumesTheNewestUnfinishedOrderOfTheAccountOnly) {
    OrdersBook book;
    book.put(ME, order("old", "await_confirm", 100));
    book.put(ME, order("newer", "pending", 200));
    OrderRecord dismissed = order("dismissed", "pending", 300);
    dismissed.dismissed = true;
    book.put(ME, dismissed);
    book.put(ME, order("done", "paid", 400));
    book.put(OTHER, order("theirs", "pending", 500));
    ASSERT_TRUE(book.resumable(ME, 0));
    EXPECT_EQ(book.resumable(ME, 0)->order_id, "newer");
    EXPECT_EQ(book.resumable(ME, 201), nullptr);  // too old
    EXPECT_EQ(book.resumable("nobody@example.com", 0), nullptr);
}

}  // namespace
}  // namespace orvel
