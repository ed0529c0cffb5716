/*
 * Puts the program's icon and menu on the session bus as a StatusNotifierItem, so that a tray host
 * can show them and drive the windows. create_tray draws the icons, builds the menu and registers
 * the item object, and only then claims a bus name and watches for the host. Whenever the
 * watcher's name gains an owner, register_with_watcher hands it our name. The host then reads
 * get_item_property and sends clicks to call_item_method, both working from one heap-allocated
 * Tray, while menu choices reach on_tray_menu_event with the Shell alone.
 */
#include "shell/tray.hpp"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/folders.hpp"
#include "shell/app_icon.hpp"
#include "shell/shell.hpp"

namespace norvala::shell {
namespace {

// Registration passes only a bus name, so the host looks for the object at this conventional path.
constexpr const char* item_path = "/StatusNotifierItem";
// Used both to export the menu and to answer the Menu property; the two have to agree or the host
// finds no menu.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before the handlers see them, and each
// value from get_item_property must have the type declared here.
constexpr const char* item_interface_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  </interface>
</node>)xml";

struct MenuItem {
  // Compared with the literals in on_tray_menu_event; an id without a branch there does nothing.
  std::string_view id;
  std::string_view label;
};

// The position gives the dbusmenu id, counted from 1: "show" is 1, "island" 2, "quit" 3.
constexpr std::array<MenuItem, 3> menu_items{{
    {"show", "Открыть Norvala"},
    {"island", "Показать/скрыть остров"},
    {"quit", "Выход"},
}};

// Lives until the process ends, which leaves through _exit; the references it holds are never
// given back.
struct Tray {
  Shell* shell = nullptr;
  GDBusConnection* bus = nullptr;
  // Holds the process id, so that two running copies differ: process 4242 gets
  // "org.kde.StatusNotifierItem-4242-1".
  std::string bus_name;
  // An owned, non-floating reference; every read of IconPixmap hands out a further one.
  GVariant* icon = nullptr;  // a(iiay)
  DbusmenuServer* menu = nullptr;
};

void on_tray_menu_event(Shell& shell, std::string_view id) {
  if (id == "show") {
    shell.show_main_window();
  } else if (id == "quit") {
    // The tray host's call is answered on the bus's own thread; leaving before that answer is
    // written would report an error to the host. Written first, then the program ends.
    g_idle_add_once(
        [](gpointer data) {
          // The session connection is shared within the process, so this is the one already in
          // use, returned with a reference that has to be dropped again.
          if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
          }
          static_cast<Shell*>(data)->close_requested("main");
        },
        &shell);
  } else if (id == "island") {
    ShellWindow* island = shell.find("island");
    if (island == nullptr) return;
    if (gtk_widget_get_visible(GTK_WIDGET(island->window)))
      shell.hide_window("island");
    else
      shell.show_window("island");
  }
}

// The interface's pixmaps: each image as width, height and ARGB32 pixels in network byte order.
GVariant* icon_pixmaps(const std::vector<GdkPixbuf*>& icons) {
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  for (GdkPixbuf* icon : icons) {
    const int width = gdk_pixbuf_get_width(icon);
    const int height = gdk_pixbuf_get_height(icon);
    // Rows may be padded, so they are stepped by stride and not by width × channels: an RGB row 22
    // pixels wide holds 66 bytes but may take 68. There the pixel x = 2, y = 1 starts at 68 + 6 =
    // 74.
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const int channels = gdk_pixbuf_get_n_channels(icon);
    const bool alpha = gdk_pixbuf_get_has_alpha(icon);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    std::string argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        // Writing alpha first and then red, green and blue gives ARGB32 in network order on any
        // machine: the RGBA bytes 10 20 30 ff become ff 10 20 30. A pixbuf without alpha has no
        // fourth byte to read and counts as opaque.
        argb.push_back(static_cast<char>(alpha ? p[3] : 0xff));
        argb.append({static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2])});
      }
    }
    // The array copies the bytes, so argb may go at the end of each round.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    // The @ takes the finished byte array as it is and consumes its floating reference.
    g_variant_builder_add(&images, "(ii@ay)", width, height, bytes);
  }
  // Sinking turns the floating value into one the Tray can own for the whole run.
  return g_variant_ref_sink(g_variant_builder_end(&images));
}

// An empty array has no element to take its type from, so the type is given. The result is
// floating, and whoever receives it takes it over.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// GDBus takes over the returned reference, whether floating or full. The texts pass through
// std::string because a string_view need not end in a null byte; GVariant copies them, so
// temporaries will do.
GVariant* get_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError**, gpointer data) {
  const auto& tray = *static_cast<Tray*>(data);
  const std::string_view property = name;
  const std::string title(app_name);
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(std::string(platform::app_identifier).c_str());
  if (property == "Title") return g_variant_new_string(title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string(std::string(platform::app_identifier).c_str());
  // The reply uses up one reference; without the extra one the first read would spend the Tray's
  // own and leave later reads a dead pointer.
  if (property == "IconPixmap") return g_variant_ref(tray.icon);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  // The fields are icon name, pixmaps, title and text; only the title is filled.
  if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title.c_str(), "");
  // False tells the host that a left click should call Activate and not open the menu.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(menu_path);
  // IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName.
  return g_variant_new_string("");
}

void call_item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  // A left click; the host opens the menu itself on a right click, and the middle button and the
  // wheel do nothing.
  if (std::string_view(method) == "Activate") tray.shell->show_main_window();
  // Each declared method gets an empty answer, also those that do nothing here; without it the
  // caller would wait until its call times out.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// No setter is needed, since the XML declares every property read-only.
constexpr GDBusInterfaceVTable item_vtable{call_item_method, get_item_property, nullptr, {}};

// Runs at once if the watcher is already there and again each time it reappears. The call is
// addressed to the owner's unique name, so it reaches the very instance that appeared.
void register_with_watcher(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
  const auto& tray = *static_cast<Tray*>(data);
  // A host that refuses the item leaves the program without a tray, which is no fault of ours.
  g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", tray.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

Result<DbusmenuServer*> build_menu(Shell& shell) {
  // Id 0 belongs to the menu's root in dbusmenu, so the entries are numbered from 1.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  int number = 0;
  for (const auto& item : menu_items) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new_with_id(++number);
    const std::string label(item.label);
    // The chain stops at the first failure, so the null check has to come before the property
    // calls.
    const bool made = entry != nullptr &&
                      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, label.c_str()) &&
                      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE) &&
                      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE) &&
                      dbusmenu_menuitem_child_append(root, entry);
    if (!made) {
      g_object_unref(root);
      return fail(fmt::format("не удалось создать пункт меню «{}»", item.label));
    }
    g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* entry, guint, gpointer data) {
                       // The id leads back to the table row: 2 picks menu_items[1], "island". The
                       // range check keeps the root's 0 and foreign numbers from indexing outside
                       // the array.
                       const auto number = static_cast<std::size_t>(dbusmenu_menuitem_get_id(entry));
                       if (number >= 1 && number <= menu_items.size())
                         on_tray_menu_event(*static_cast<Shell*>(data), menu_items[number - 1].id);
                     }),
                     &shell);
    // The root holds its own reference to the entry since the append.
    g_object_unref(entry);
  }
  DbusmenuServer* server = dbusmenu_server_new(menu_path);
  dbusmenu_server_set_root(server, root);
  // The server holds the root from here on.
  g_object_unref(root);
  return server;
}

}  // namespace

Status create_tray(Shell& shell) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // No session bus, so no tray host either.
    g_clear_error(&error);
    return {};
  }

  auto icons = draw_app_icons();
  if (!icons) return fail(std::move(icons.error()));
  // On the heap because the bus callbacks keep its address long after this function returns.
  auto* tray = new Tray{&shell, bus, fmt::format("org.kde.StatusNotifierItem-{}-1", getpid()),
                        icon_pixmaps(*icons), nullptr};
  // icon_pixmaps has copied the pixels, so the pixbufs are no longer needed.
  for (GdkPixbuf* icon : *icons) g_object_unref(icon);

  auto menu = build_menu(shell);
  if (!menu) return fail(std::move(menu.error()));
  tray->menu = *menu;

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_interface_xml, &error);
  // Done before the name is claimed, because a host may read the properties as soon as it learns
  // the name. An id of 0 means failure, also when the XML could not be parsed.
  const guint registered =
      node == nullptr ? 0
                      : g_dbus_connection_register_object(bus, item_path, node->interfaces[0], &item_vtable, tray,
                                                          nullptr, &error);
  // The registration keeps its own reference to the interface description.
  if (node != nullptr) g_dbus_node_info_unref(node);
  if (registered == 0) {
    // The text is copied before clearing the error frees it.
    std::string reason = error != nullptr ? error->message : "неизвестная ошибка";
    g_clear_error(&error);
    return fail(fmt::format("не удалось создать значок в трее: {}", reason));
  }

  // The watcher learns the item by this name; a name of our own also survives a host restart.
  g_bus_own_name_on_connection(bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  // Comes after the name request: both go out on one connection in order, so the bus has handled
  // our name before the watcher is told of it. Nothing needs doing when the watcher vanishes,
  // hence the null handler.
  g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, register_with_watcher,
                                 nullptr, tray, nullptr);
  return {};
}

}  // namespace norvala::shell
