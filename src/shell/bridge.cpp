#include "shell/bridge.hpp"

#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gio/gio.h>
#include <sodium.h>

#include "app/dispatcher.hpp"
#include "app/window_access.hpp"
#include "command/reply.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/json_args.hpp"
#include "shell/main_thread.hpp"
#include "shell/opener.hpp"
#include "shell/schemes.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::shell {
namespace {

constexpr const char* handler_name = "norvala";

std::string random_secret() {
  if (sodium_init() < 0) std::abort();  // no source of randomness: no key worth the name
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

std::string bridge_source(const std::string& secret, const std::string& media_server) {
  const GlibPtr<GBytes, g_bytes_unref> bytes(
      g_resources_lookup_data("/app/norvala/shell/bridge.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string source(data, size);
  const std::string marker = "__NORVALA_SECRET__";
  source.replace(source.find(marker), marker.size(), secret);
  const std::string media_marker = "__NORVALA_MEDIA_SERVER__";
  source.replace(source.find(media_marker), media_marker.size(), media_server);
  return source;
}

std::string error_envelope(std::int64_t id, const std::string& text) {
  return fmt::format(R"({{"id":{},"err":{}}})", id, util::json_string(text));
}

std::string reply_envelope(std::int64_t id, const Result<std::string>& reply) {
  if (!reply) return error_envelope(id, reply.error());
  return fmt::format(R"({{"id":{},"ok":{}}})", id, *reply);
}

struct Message {
  std::int64_t id;
  std::string kind;
  std::string name;
  nlohmann::json args;
};

// Only a call that carries this view's key, from a view that shows our own page, is read.
std::optional<Message> read_message(const ShellWindow& window, const std::string& text) {
  const char* uri = webkit_web_view_get_uri(window.view);
  if (uri == nullptr || !g_str_has_prefix(uri, page_origin)) return std::nullopt;
  // Dropped like any unreadable message, a deep one included.
  auto read = util::parse_json(text);
  if (!read || !read->is_object()) return std::nullopt;
  const nlohmann::json& json = *read;
  const auto secret = json.find("secret");
  if (secret == json.end() || !secret->is_string() ||
      secret->get_ref<const std::string&>() != window.secret) {
    return std::nullopt;
  }
  const auto id = json.find("id");
  const auto kind = json.find("kind");
  const auto name = json.find("name");
  if (id == json.end() || !id->is_number_integer() || kind == json.end() || !kind->is_string() ||
      name == json.end() || !name->is_string()) {
    return std::nullopt;
  }
  nlohmann::json args = json.contains("args") ? json["args"] : nlohmann::json::object();
  return Message{id->get<std::int64_t>(), kind->get<std::string>(), name->get<std::string>(),
                 std::move(args)};
}

void invoke_command(Shell& shell, ShellWindow& window, Message message) {
  const std::string label(window.config->label);
  const auto id = message.id;
  auto deliver = [&shell, label, id](Result<std::string> reply) {
    shell.deliver(label, reply_envelope(id, reply));
  };
  if (shell.state() == nullptr) {
    deliver(fail("Norvala ещё запускается"));
    return;
  }
  app::Invocation invocation{
      .command = std::move(message.name), .window = label, .args = std::move(message.args)};
  app::invoke_handler(*shell.state(), std::move(invocation), [deliver](Result<std::string> reply) {
    post_to_main([deliver, reply = std::move(reply)]() mutable { deliver(std::move(reply)); });
  });
}

struct Route {
  Shell* shell;
  ShellWindow* window;
};

void run_message(Shell& shell, ShellWindow& window, Message message) {
  const std::string label(window.config->label);
  const auto id = message.id;
  auto deliver = [&shell, label, id](Result<std::string> reply) {
    shell.deliver(label, reply_envelope(id, reply));
  };
  if (message.kind == "invoke") {
    invoke_command(shell, window, std::move(message));
  } else if (message.kind == "op") {
    if (auto allowed = app::check_operation(label, message.name); !allowed) {
      deliver(fail(allowed.error()));
      return;
    }
    run_operation(shell, window, message.name, message.args, deliver);
  } else if (message.kind == "link") {
    auto opened = open_url(text_arg(message.args, "url"));
    deliver(command::reply_null(opened));
  }
}

// Lives as long as the view's content manager: the program's whole life.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* route = static_cast<Route*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  const GlibPtr<char, g_free> text(jsc_value_to_string(value));
  auto message = read_message(*route->window, text.get());
  if (!message) {
    g_printerr("bridge: a call without the key of window %s was dropped\n",
               route->window->config->label.data());
    return;
  }
  run_message(*route->shell, *route->window, std::move(*message));
}

}  // namespace

void install_bridge(Shell& shell, ShellWindow& window) {
  window.secret = random_secret();
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
  const std::string source = bridge_source(window.secret, shell.file_server().address().value_or(""));
  const char* allow[] = {"norvala://localhost/*", nullptr};
  const GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, script.get());

  g_signal_connect(content, "script-message-received::norvala", G_CALLBACK(on_script_message),
                   (new Route{&shell, &window}));
  webkit_user_content_manager_register_script_message_handler(content, handler_name);
}

}  // namespace norvala::shell
