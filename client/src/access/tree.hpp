// What assistive technology is shown of the window: one immutable tree per drawn frame, made on the
// window thread and read by the platform bridges on theirs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::access {

enum class Role { Window, Panel, Dialog, Button, Link, Tab, TextField, PasswordField, Image, Heading, Text, Status };

// Role names as tests and logs print them.
std::string_view role_name(Role role);

enum State : unsigned {
    Focusable = 1u << 0,
    Focused = 1u << 1,
    Disabled = 1u << 2,
    Selected = 1u << 3,
    Busy = 1u << 4,
    Showing = 1u << 5,  // inside the visible part of its panel (cards scrolled away are not)
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;  // screen pixels
    bool operator==(const Rect&) const = default;
};

struct Node {
    std::uint32_t key = 0;  // the same control keeps its key from frame to frame
    Role role = Role::Text;
    std::string name;
    std::string value;  // plain text fields only
    unsigned states = 0;
    Rect rect;
    int parent = -1;
    std::vector<int> children;  // indices into Tree::nodes, in reading order

    bool has(State s) const { return (states & s) != 0; }
    bool actionable() const { return role == Role::Button || role == Role::Link || role == Role::Tab; }
};

struct Tree {
    std::vector<Node> nodes;  // nodes[0] is the window; parents come before their children

    const Node& root() const { return nodes.front(); }
    // The first node with this key, name (or name and role); null when none.
    const Node* by_key(std::uint32_t key) const;
    const Node* by_name(std::string_view name) const;
    const Node* by_name(std::string_view name, Role role) const;
    const Node* focused() const;
    int index_of(const Node* node) const { return node ? static_cast<int>(node - nodes.data()) : -1; }
};

}  // namespace orvel::access
