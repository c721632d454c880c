// The test-only trust hook of ApiClient. It lives here, in the library only test programs link, so
// the shipped client contains no way to trust a root beyond the built-in ones.
#include "net/api_client.hpp"

namespace orvel {

void ApiClient::add_trust_anchor_for_tests(std::string pem) {
    if (test_roots_.empty()) test_roots_.assign(builtin_roots());
    if (!test_roots_.empty() && test_roots_.back() != '\n') test_roots_ += '\n';
    test_roots_ += pem;
    if (!test_roots_.empty() && test_roots_.back() != '\n') test_roots_ += '\n';
}

}  // namespace orvel
