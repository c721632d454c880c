/*
 * Looks up nodes in one frame's tree by scanning the vector from the front, and gives roles their
 * printed names. The pointers returned point into that vector, so they last only as long as the
 * tree does.
 */
#include "access/tree.hpp"

namespace orvel::access {

std::string_view role_name(Role role) {
    switch (role) {
        case Role::Window: return "window";
        case Role::Panel: return "panel";
        case Role::Dialog: return "dialog";
        case Role::Button: return "button";
        case Role::Link: return "link";
        case Role::Tab: return "tab";
        case Role::TextField: return "text field";
        case Role::PasswordField: return "password field";
        case Role::Image: return "image";
        case Role::Heading: return "heading";
        case Role::Text: return "text";
        case Role::Status: return "status";
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new role is left out.
    return "?";
}

// Among equal keys the earliest node wins, and parents are stored before their children.
const Node* Tree::by_key(std::uint32_t key) const {
    for (const Node& n : nodes)
        if (n.key == key) return &n;
    return nullptr;
}

const Node* Tree::by_name(std::string_view name) const {
    for (const Node& n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

const Node* Tree::by_name(std::string_view name, Role role) const {
    for (const Node& n : nodes)
        if (n.name == name && n.role == role) return &n;
    return nullptr;
}

const Node* Tree::focused() const {
    for (const Node& n : nodes)
        if (n.has(Focused)) return &n;
    return nullptr;
}

}  // namespace orvel::access
