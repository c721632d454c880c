// The demo service's HTTP routes over its in-memory state (accounts, sessions, orders).
#pragma once
#include "accounts.hpp"
#include "catalog.hpp"
#include "orders.hpp"
#include "pictures.hpp"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvel::demo {

struct ServiceOptions {
    std::string state_file;        // empty: nothing survives a restart
    int auto_confirm_seconds = 0;  // 0: only the operator confirms payments
    std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system clock
    std::vector<DemoProduct> products;  // empty: sample_products()
};

class DemoService {
public:
    DemoService(ServiceOptions options, PictureSet pictures);
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    // Installs every route, JSON error replies and a request size limit on a server the caller
    // owns; the service must outlive the server's run.
    void mount(httplib::Server& server);

    // A damaged state file is moved aside and the service starts empty; this says so, naming both
    // files. Empty when the file was fine or absent.
    const std::string& load_warning() const { return load_warning_; }
    // Set when the state file exists but could not be used and is still in place: the service
    // then writes no state at all, and must not be run.
    const std::string& startup_error() const { return startup_error_; }

private:
    void catalog(const httplib::Request& req, httplib::Response& res) const;
    void picture(const httplib::Request& req, httplib::Response& res) const;
    void register_account(const httplib::Request& req, httplib::Response& res);
    void login(const httplib::Request& req, httplib::Response& res);
    void change_password(const httplib::Request& req, httplib::Response& res);
    void create_order(const httplib::Request& req, httplib::Response& res);
    void report_paid(const httplib::Request& req, httplib::Response& res);
    void order_status(const httplib::Request& req, httplib::Response& res);
    static void admin_page(const httplib::Request& req, httplib::Response& res);
    void admin_list(const httplib::Request& req, httplib::Response& res);
    void admin_decide(const httplib::Request& req, httplib::Response& res, const std::string& status);

    std::int64_t now_ms() const;
    // Takes the state lock and first confirms the orders whose automatic confirmation is due.
    std::unique_lock<std::mutex> lock_state();
    void save_locked();
    // The account behind the request's bearer token; otherwise a 401 reply is written.
    std::optional<std::string> signed_in_locked(const httplib::Request& req, httplib::Response& res) const;

    ServiceOptions options_;
    std::vector<DemoProduct> products_;
    PictureSet pictures_;
    std::string pictures_drawn_;  // Last-Modified of every picture: they are drawn at start-up
    PasswordHash decoy_;  // verified against for unknown addresses, so timing reveals no accounts
    std::string load_warning_;
    std::string startup_error_;

    std::mutex mutex_;
    Accounts accounts_;
    Orders orders_;
};

}  // namespace orvel::demo
