#include "access/atk/atk_bridge.hpp"
#include "access/atk/atk_module.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvel::access {

namespace {

constexpr const char* APP_NAME = "Orvel账号";

// One ATK object per node, found again by the node's key in whatever tree is current. Besides
// them: the application, and the notice that speaks the window's news (see AtkBridge::Loop::speak).
struct NodeObject {
    AtkObject parent;
    AtkBridge::Loop* loop;  // null once the node is gone or the bridge has closed: defunct
    std::uint32_t key;      // 0: the application itself
    bool notice;
};
struct NodeObjectClass {
    AtkObjectClass parent;
};

GType node_type();
NodeObject* as_node(gpointer p) { return reinterpret_cast<NodeObject*>(p); }

AtkRole atk_role(Role role) {
    switch (role) {
        case Role::Window: return ATK_ROLE_FRAME;
        case Role::Panel: return ATK_ROLE_PANEL;
        case Role::Dialog: return ATK_ROLE_DIALOG;
        case Role::Button: return ATK_ROLE_PUSH_BUTTON;
        case Role::Link: return ATK_ROLE_LINK;
        case Role::Tab: return ATK_ROLE_PAGE_TAB;
        case Role::TextField: return ATK_ROLE_ENTRY;
        case Role::PasswordField: return ATK_ROLE_PASSWORD_TEXT;
        case Role::Image: return ATK_ROLE_IMAGE;
        case Role::Heading: return ATK_ROLE_HEADING;
        case Role::Text: return ATK_ROLE_STATIC;
        case Role::Status: return ATK_ROLE_STATUSBAR;
    }
    return ATK_ROLE_UNKNOWN;
}

// ATK states a node's states stand for; each is announced when it changes.
struct StateMap {
    State state;
    AtkStateType atk;
};
constexpr StateMap STATE_MAP[] = {
    {Focusable, ATK_STATE_FOCUSABLE}, {Focused, ATK_STATE_FOCUSED}, {Selected, ATK_STATE_SELECTED},
    {Busy, ATK_STATE_BUSY},           {Showing, ATK_STATE_SHOWING},
};

}  // namespace

// Lives on the GLib thread; the window thread reaches it only through `news` (under `news_mutex`).
struct AtkBridge::Loop {
    std::shared_ptr<Hub> hub;
    GMainLoop* main_loop = nullptr;
    AtkObject* app = nullptr;
    std::shared_ptr<const Tree> tree = std::make_shared<const Tree>();
    std::unordered_map<std::uint32_t, int> index;  // key -> node index in `tree`
    std::unordered_map<std::uint32_t, AtkObject*> objects;
    AtkObject* notice = nullptr;  // the last news told, the window's last child

    // The idle source that brings the window thread's news to this thread, while one is queued on
    // the main context. The bridge destroys it before the loop goes, so none runs on a freed loop.
    std::mutex news_mutex;
    GSource* news = nullptr;

    const Node* node(std::uint32_t key) const {
        const auto it = index.find(key);
        return it == index.end() ? nullptr : &tree->nodes[static_cast<std::size_t>(it->second)];
    }

    AtkObject* make(std::uint32_t key, bool is_notice) {
        auto* obj = ATK_OBJECT(g_object_new(node_type(), nullptr));
        as_node(obj)->loop = this;
        as_node(obj)->key = key;
        as_node(obj)->notice = is_notice;
        atk_object_initialize(obj, nullptr);
        return obj;
    }

    // The object of a node of the current tree, made when first asked for.
    AtkObject* object(std::uint32_t key) {
        if (auto it = objects.find(key); it != objects.end()) return it->second;
        AtkObject* obj = make(key, false);
        objects.emplace(key, obj);
        return obj;
    }

    // The object of a node only if it has one already: a node that is gone must not get one.
    AtkObject* existing(std::uint32_t key) const {
        const auto it = objects.find(key);
        return it == objects.end() ? nullptr : it->second;
    }

    // A reader that was there before the bridge came (it waits for one) has already looked for
    // the active window, and one that starts with the program may look before the window is
    // drawn: once bridged and drawn, the window says it is active, as a window does when it gains
    // the focus, so the reader finds it and speaks it.
    bool bridged = false;  // on the accessibility bus
    bool told_active = false;
    guint activation = 0;  // the idle source that tells it first, while pending
    void tell_active() {
        if (!bridged || told_active || tree->nodes.empty()) return;
        told_active = true;
        atk_object_notify_state_change(object(tree->root().key), ATK_STATE_ACTIVE, TRUE);
    }

    void take_news();
    void apply(std::shared_ptr<const Tree> next);
    void speak(const std::vector<Announcement>& said);
    void close();
};

namespace {

// --- AtkObject

bool is_app(AtkObject* obj) { return as_node(obj)->key == 0 && !as_node(obj)->notice; }

const Node* node_of(AtkObject* obj) {
    NodeObject* n = as_node(obj);
    return n->loop && n->key != 0 && !n->notice ? n->loop->node(n->key) : nullptr;
}

// The window's notice, when `obj` is the window and has one.
AtkObject* notice_of(AtkObject* obj) {
    const Node* node = node_of(obj);
    return node && node->parent < 0 ? as_node(obj)->loop->notice : nullptr;
}

gint n_children(AtkObject* obj) {
    NodeObject* n = as_node(obj);
    if (!n->loop) return 0;
    if (is_app(obj)) return n->loop->tree->nodes.empty() ? 0 : 1;
    const Node* node = node_of(obj);
    if (!node) return 0;
    return static_cast<gint>(node->children.size()) + (notice_of(obj) ? 1 : 0);
}

AtkObject* ref_child(AtkObject* obj, gint i) {
    NodeObject* n = as_node(obj);
    if (!n->loop) return nullptr;
    const Tree& tree = *n->loop->tree;
    std::uint32_t key = 0;
    if (is_app(obj)) {
        if (i != 0 || tree.nodes.empty()) return nullptr;
        key = tree.root().key;
    } else {
        const Node* node = node_of(obj);
        if (!node || i < 0) return nullptr;
        if (static_cast<std::size_t>(i) == node->children.size()) {
            AtkObject* notice = notice_of(obj);
            return notice ? ATK_OBJECT(g_object_ref(notice)) : nullptr;
        }
        if (static_cast<std::size_t>(i) > node->children.size()) return nullptr;
        key = tree.nodes[static_cast<std::size_t>(node->children[static_cast<std::size_t>(i)])].key;
    }
    return ATK_OBJECT(g_object_ref(n->loop->object(key)));
}

gint index_in_parent(AtkObject* obj) {
    NodeObject* n = as_node(obj);
    if (n->notice) return n->loop && n->loop->notice == obj ? static_cast<gint>(n->loop->tree->root().children.size()) : -1;
    const Node* node = node_of(obj);
    if (!node) return -1;
    if (node->parent < 0) return 0;
    const Node& parent = n->loop->tree->nodes[static_cast<std::size_t>(node->parent)];
    const int self = n->loop->tree->index_of(node);
    for (std::size_t i = 0; i < parent.children.size(); ++i)
        if (parent.children[i] == self) return static_cast<gint>(i);
    return -1;
}

AtkStateSet* ref_state_set(AtkObject* obj) {
    AtkStateSet* set = atk_state_set_new();
    if (is_app(obj)) return set;
    if (as_node(obj)->notice) {
        const bool current = as_node(obj)->loop && as_node(obj)->loop->notice == obj;
        if (!current) {
            atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
            return set;
        }
        for (AtkStateType s : {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE})
            atk_state_set_add_state(set, s);
        return set;
    }
    const Node* node = node_of(obj);
    if (!node) {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (!node->has(Disabled)) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    for (const StateMap& m : STATE_MAP)
        if (node->has(m.state)) atk_state_set_add_state(set, m.atk);
    if (node->role == Role::Tab) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (node->role == Role::TextField || node->role == Role::PasswordField) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    }
    if (node->role == Role::Window) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    return set;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const char* value) {
    auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    a->name = g_strdup(name);
    a->value = g_strdup(value);
    return g_slist_append(set, a);
}

AtkAttributeSet* attributes(AtkObject* obj) {
    const Node* node = node_of(obj);
    AtkAttributeSet* set = nullptr;
    set = add_attribute(set, "toolkit", "Orvel");
    // The status line is a polite live region: readers speak its new text.
    if (node && node->role == Role::Status) {
        set = add_attribute(set, "live", "polite");
        set = add_attribute(set, "container-live", "polite");
    }
    if (node && node->role == Role::Heading) set = add_attribute(set, "level", "2");
    return set;
}

// --- AtkComponent

void extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    *x = *y = *w = *h = 0;
    NodeObject* n = as_node(c);
    const Node* node = node_of(ATK_OBJECT(c));
    if (!node) return;
    Rect r = node->rect;
    if (coords == ATK_XY_WINDOW) {
        r.x -= n->loop->tree->root().rect.x;
        r.y -= n->loop->tree->root().rect.y;
    } else if (coords == ATK_XY_PARENT && node->parent >= 0) {
        r.x -= n->loop->tree->nodes[static_cast<std::size_t>(node->parent)].rect.x;
        r.y -= n->loop->tree->nodes[static_cast<std::size_t>(node->parent)].rect.y;
    }
    *x = static_cast<gint>(r.x);
    *y = static_cast<gint>(r.y);
    *w = static_cast<gint>(r.width);
    *h = static_cast<gint>(r.height);
}

gboolean grab_focus(AtkComponent* c) {
    NodeObject* n = as_node(c);
    const Node* node = node_of(ATK_OBJECT(c));
    if (!node || !node->has(Focusable)) return FALSE;
    n->loop->hub->post({Action::Kind::Focus, node->key});
    return TRUE;
}

void component_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = extents;
    i->grab_focus = grab_focus;
}

// --- AtkAction: buttons, cards and tabs are pressed ("click", as every toolkit names it).

gint n_actions(AtkAction* a) {
    const Node* node = node_of(ATK_OBJECT(a));
    return node && node->actionable() ? 1 : 0;
}

gboolean do_action(AtkAction* a, gint i) {
    const Node* node = node_of(ATK_OBJECT(a));
    if (i != 0 || !node || !node->actionable() || node->has(Disabled)) return FALSE;
    as_node(a)->loop->hub->post({Action::Kind::Press, node->key});
    return TRUE;
}

const gchar* action_name(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

void action_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->get_n_actions = n_actions;
    i->do_action = do_action;
    i->get_name = action_name;
}

// --- AtkText: the value of a plain field, the words of a text; nothing of a password field.

std::string text_of(AtkText* t) {
    const Node* node = node_of(ATK_OBJECT(t));
    if (!node) return {};
    switch (node->role) {
        case Role::TextField: return node->value;
        case Role::Text:
        case Role::Heading:
        case Role::Status: return node->name;
        default: return {};
    }
}

gchar* get_text(AtkText* t, gint start, gint end) {
    const std::string s = text_of(t);
    const glong chars = g_utf8_strlen(s.c_str(), -1);
    if (end < 0 || end > chars) end = static_cast<gint>(chars);
    if (start < 0) start = 0;
    if (start > end) start = end;
    return g_utf8_substring(s.c_str(), start, end);
}

gint character_count(AtkText* t) { return static_cast<gint>(g_utf8_strlen(text_of(t).c_str(), -1)); }
gint caret_offset(AtkText*) { return -1; }

void text_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkTextIface*>(iface);
    i->get_text = get_text;
    i->get_character_count = character_count;
    i->get_caret_offset = caret_offset;
}

void class_init(gpointer klass, gpointer) {
    auto* c = static_cast<AtkObjectClass*>(klass);
    c->get_n_children = n_children;
    c->ref_child = ref_child;
    c->get_index_in_parent = index_in_parent;
    c->ref_state_set = ref_state_set;
    c->get_attributes = attributes;
}

GType node_type() {
    static GType type = 0;
    if (type == 0) {
        GTypeInfo info{};
        info.class_size = sizeof(NodeObjectClass);
        info.class_init = class_init;
        info.instance_size = sizeof(NodeObject);
        type = g_type_register_static(ATK_TYPE_OBJECT, "OrvelAccessible", &info, GTypeFlags(0));
        const GInterfaceInfo component{component_init, nullptr, nullptr};
        const GInterfaceInfo action{action_init, nullptr, nullptr};
        const GInterfaceInfo text{text_init, nullptr, nullptr};
        g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
        g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
        g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
    }
    return type;
}

// --- AtkUtil: the root the bridge registers is this program.

AtkObject* the_root = nullptr;  // ATK asks for it through a plain function; set on the GLib thread
AtkObject* get_root() { return the_root; }
const gchar* toolkit_name() { return "Orvel"; }
const gchar* toolkit_version() { return "1.0"; }

void install_util() {
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = get_root;
    util->get_toolkit_name = toolkit_name;
    util->get_toolkit_version = toolkit_version;
}

std::vector<std::uint32_t> child_keys(const Tree& tree, const Node& node) {
    std::vector<std::uint32_t> keys;
    for (int i : node.children) keys.push_back(tree.nodes[static_cast<std::size_t>(i)].key);
    return keys;
}

}  // namespace

void AtkBridge::Loop::take_news() {
    {
        std::lock_guard lock(news_mutex);
        g_source_unref(std::exchange(news, nullptr));
    }
    auto next = hub->snapshot();
    if (next != tree) apply(std::move(next));
    speak(hub->take_announcements());
}

void AtkBridge::Loop::apply(std::shared_ptr<const Tree> next) {
    const std::shared_ptr<const Tree> before = tree;
    const auto before_index = index;
    tree = std::move(next);
    index.clear();
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) index.emplace(tree->nodes[i].key, static_cast<int>(i));

    // Gone: the top of each removed branch is removed from its parent, which stays; below it, a
    // dialog's controls go with the dialog, unannounced. All of them are defunct from now on.
    std::vector<std::pair<std::uint32_t, AtkObject*>> gone;
    for (const auto& [key, obj] : objects)
        if (!index.count(key)) gone.emplace_back(key, obj);
    for (const auto& [key, obj] : gone) {
        const auto was = before_index.find(key);
        if (was == before_index.end()) continue;
        const Node& old = before->nodes[static_cast<std::size_t>(was->second)];
        AtkObject* parent = app;
        if (old.parent >= 0) {
            const std::uint32_t parent_key = before->nodes[static_cast<std::size_t>(old.parent)].key;
            parent = index.count(parent_key) ? existing(parent_key) : nullptr;
        }
        if (parent) g_signal_emit_by_name(parent, "children-changed::remove", -1, obj);
    }
    for (const auto& [key, obj] : gone) {
        objects.erase(key);
        as_node(obj)->loop = nullptr;
        atk_object_notify_state_change(obj, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(obj);
    }
    for (const Node& node : tree->nodes) {
        const auto was = before_index.find(node.key);
        const Node* old = was == before_index.end() ? nullptr : &before->nodes[static_cast<std::size_t>(was->second)];
        const bool known = objects.count(node.key) != 0;
        AtkObject* obj = object(node.key);
        AtkObject* parent = node.parent >= 0 ? object(tree->nodes[static_cast<std::size_t>(node.parent)].key) : app;
        if (!known) {
            atk_object_set_role(obj, atk_role(node.role));
            atk_object_set_name(obj, node.name.c_str());
            atk_object_set_parent(obj, parent);
        } else {
            if (atk_object_get_role(obj) != atk_role(node.role)) atk_object_set_role(obj, atk_role(node.role));
            if (!old || old->name != node.name) atk_object_set_name(obj, node.name.c_str());
            if (atk_object_get_parent(obj) != parent) atk_object_set_parent(obj, parent);
        }
        const unsigned old_states = old ? old->states : 0;
        for (const StateMap& m : STATE_MAP)
            if ((old_states ^ node.states) & m.state) atk_object_notify_state_change(obj, m.atk, node.has(m.state));
        if (old && old->has(Disabled) != node.has(Disabled)) {
            atk_object_notify_state_change(obj, ATK_STATE_ENABLED, !node.has(Disabled));
            atk_object_notify_state_change(obj, ATK_STATE_SENSITIVE, !node.has(Disabled));
        }
        if (old && (node.role == Role::TextField) && old->value != node.value)
            g_signal_emit_by_name(obj, "visible-data-changed");
        if (old && !(old->rect == node.rect)) {
            AtkRectangle r{static_cast<gint>(node.rect.x), static_cast<gint>(node.rect.y), static_cast<gint>(node.rect.width),
                           static_cast<gint>(node.rect.height)};
            g_signal_emit_by_name(obj, "bounds-changed", &r);
        }
    }
    // Children that came: told to their parent at their place.
    for (const Node& node : tree->nodes) {
        const auto was = before_index.find(node.key);
        const std::vector<std::uint32_t> now = child_keys(*tree, node);
        std::vector<std::uint32_t> then;
        if (was != before_index.end()) then = child_keys(*before, before->nodes[static_cast<std::size_t>(was->second)]);
        if (now == then) continue;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (std::find(then.begin(), then.end(), now[i]) == then.end())
                g_signal_emit_by_name(object(node.key), "children-changed::add", static_cast<gint>(i), object(now[i]));
    }
    if (before->nodes.empty() && !tree->nodes.empty())
        g_signal_emit_by_name(app, "children-changed::add", 0, object(tree->root().key));
    tell_active();
}

// A focus move is told by the focused state of the control (see apply). News is told as a
// notification that shows: the window's last child, one per piece of news, so a reader that reads
// the text of an earlier one later never gets the text of a newer one. The one before goes.
void AtkBridge::Loop::speak(const std::vector<Announcement>& said) {
    if (tree->nodes.empty()) return;
    AtkObject* window = object(tree->root().key);
    for (const Announcement& a : said) {
        if (a.kind != Announcement::Kind::Polite) continue;
        if (AtkObject* before = std::exchange(notice, nullptr)) {
            g_signal_emit_by_name(window, "children-changed::remove", -1, before);
            as_node(before)->loop = nullptr;
            atk_object_notify_state_change(before, ATK_STATE_DEFUNCT, TRUE);
            g_object_unref(before);
        }
        notice = make(0, true);
        atk_object_set_role(notice, ATK_ROLE_NOTIFICATION);
        atk_object_set_name(notice, a.text.c_str());
        atk_object_set_parent(notice, window);
        g_signal_emit_by_name(window, "children-changed::add", static_cast<gint>(tree->root().children.size()), notice);
        atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
    }
}

// On the GLib thread, once its loop has ended: nothing of the bridge is left for the main context
// to run, and the objects that the bus may still hold say they are defunct.
void AtkBridge::Loop::close() {
    if (activation) g_source_remove(std::exchange(activation, 0));
    {
        std::lock_guard lock(news_mutex);
        if (news) {
            g_source_destroy(news);
            g_source_unref(std::exchange(news, nullptr));
        }
    }
    for (auto& [key, obj] : objects) {
        as_node(obj)->loop = nullptr;
        g_object_unref(obj);
    }
    objects.clear();
    if (notice) {
        as_node(notice)->loop = nullptr;
        g_object_unref(std::exchange(notice, nullptr));
    }
    as_node(app)->loop = nullptr;
    g_object_unref(std::exchange(app, nullptr));
}

namespace {

// Whether a session bus is named where the accessibility library looks for one. Without one the
// D-Bus library would start a bus of its own through X11 (dbus-launch), forking this multithreaded
// process to do so; a reader cannot be listening on a bus that did not exist, and a fork that
// stalls leaves the bridge thread, and so the closing window, waiting on it for good.
bool session_bus_named() {
    for (const char* name : {"AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

AtkBridge::AtkBridge(std::shared_ptr<Hub> hub) : hub_(std::move(hub)), loop_(std::make_unique<Loop>()) {
    loop_->hub = hub_;
    Loop* loop = loop_.get();
    loop->main_loop = g_main_loop_new(nullptr, FALSE);
    // The window thread only schedules; the GLib thread reads the news when it gets to it.
    hub_->set_listener([loop] {
        std::lock_guard lock(loop->news_mutex);
        if (loop->news) return;
        loop->news = g_idle_source_new();
        g_source_set_callback(
            loop->news,
            [](gpointer data) -> gboolean {
                static_cast<Loop*>(data)->take_news();
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(loop->news, g_main_context_default());
    });
    thread_ = std::thread([loop] {
        GMainContext* context = g_main_context_default();
        g_main_context_acquire(context);
        install_util();
        loop->app = ATK_OBJECT(g_object_new(node_type(), nullptr));
        as_node(loop->app)->loop = loop;
        as_node(loop->app)->key = 0;
        atk_object_initialize(loop->app, nullptr);
        atk_object_set_role(loop->app, ATK_ROLE_APPLICATION);
        atk_object_set_name(loop->app, APP_NAME);
        the_root = loop->app;
        loop->apply(loop->hub->snapshot());
        // Without an accessibility bus (no session, no reader) the bridge gives up; the loop
        // still runs so shutting down is the same either way.
        loop->bridged = session_bus_named() && atk_bridge_adaptor_init(nullptr, nullptr) == 0;
        if (loop->bridged) {
            loop->activation = g_idle_add(
                [](gpointer data) -> gboolean {
                    auto* l = static_cast<Loop*>(data);
                    l->activation = 0;
                    l->tell_active();
                    return G_SOURCE_REMOVE;
                },
                loop);
        }
        g_main_loop_run(loop->main_loop);
        if (loop->bridged) atk_bridge_adaptor_cleanup();
        the_root = nullptr;
        loop->close();
        g_main_context_release(context);
    });
}

AtkBridge::~AtkBridge() {
    hub_->set_listener({});
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop_->main_loop, nullptr);
    thread_.join();
    g_main_loop_unref(loop_->main_loop);
}

}  // namespace orvel::access

namespace {

class ModuleBridge final : public orvel::access::Bridge {
public:
    explicit ModuleBridge(std::shared_ptr<orvel::access::Hub> hub) : bridge_(std::move(hub)) {}

private:
    orvel::access::AtkBridge bridge_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) orvel::access::Bridge* orvel_start_atk_bridge(
    const std::shared_ptr<orvel::access::Hub>* hub) {
    return new ModuleBridge(*hub);
}
