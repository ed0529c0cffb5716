#include "shell/bridge.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "app/dispatcher.hpp"
#include "app/window_access.hpp"
#include "command/reply.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/json_args.hpp"
#include "shell/main_thread.hpp"
#include "shell/opener.hpp"
#include "shell/schemes.hpp"
#include "util/json_reader.hpp"
#include "util/random_token.hpp"

namespace norvala::shell {
namespace {

constexpr const char* handler_name = "norvala";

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

// JavaScript strings are made from UTF-8; the JSON writers replace invalid bytes, this is the last
// guard. Null when `text` is valid as it is.
GlibPtr<char, g_free> repaired_utf8(const std::string& text) {
  if (g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return nullptr;
  return GlibPtr<char, g_free>(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

// The script message's own reply: the page's promise resolves with the reply's JSON text or
// rejects with the error text. Sent on the main thread. A task command's reply function may drop
// the last copy on a worker, so the reply and its context are always released on the main loop.
class PageReply {
 public:
  PageReply(JSCContext* context, WebKitScriptMessageReply* reply)
      : m_held(new Held{JSC_CONTEXT(g_object_ref(context)), webkit_script_message_reply_ref(reply)},
               release) {}

  void send(const Result<std::string>& answer) const {
    const std::string& text = answer ? *answer : answer.error();
    const auto repaired = repaired_utf8(text);
    const char* valid = repaired ? repaired.get() : text.c_str();
    if (!answer) {
      webkit_script_message_reply_return_error_message(m_held->reply, valid);
      return;
    }
    const GlibPtr<JSCValue> value(jsc_value_new_string(m_held->context, valid));
    webkit_script_message_reply_return_value(m_held->reply, value.get());
  }

 private:
  struct Held {
    JSCContext* context;
    WebKitScriptMessageReply* reply;
  };

  static void release(Held* held) {
    auto drop = [held] {
      webkit_script_message_reply_unref(held->reply);
      g_object_unref(held->context);
      delete held;
    };
    if (on_main_thread()) {
      drop();
    } else {
      post_to_main(drop);
    }
  }

  std::shared_ptr<Held> m_held;
};

struct Message {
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
  const auto kind = json.find("kind");
  const auto name = json.find("name");
  if (kind == json.end() || !kind->is_string() || name == json.end() || !name->is_string()) {
    return std::nullopt;
  }
  nlohmann::json args = json.contains("args") ? json["args"] : nlohmann::json::object();
  return Message{kind->get<std::string>(), name->get<std::string>(), std::move(args)};
}

// A main-thread command answers before the dispatcher returns: in place, without another turn of
// the main loop. A task answers from its worker, and its reply waits for the main loop.
app::ReplyFn answer_on_main(PageReply reply) {
  return [reply = std::move(reply)](Result<std::string> answer) {
    if (on_main_thread()) {
      reply.send(answer);
      return;
    }
    post_to_main([reply, answer = std::move(answer)] { reply.send(answer); });
  };
}

void invoke_command(Shell& shell, ShellWindow& window, Message message, PageReply reply) {
  if (shell.state() == nullptr) {
    reply.send(fail("Norvala ещё запускается"));
    return;
  }
  app::Invocation invocation{.command = std::move(message.name),
                             .window = std::string(window.config->label),
                             .args = std::move(message.args)};
  app::invoke_handler(*shell.state(), std::move(invocation), answer_on_main(std::move(reply)));
}

struct Route {
  Shell* shell;
  ShellWindow* window;
};

void run_message(Shell& shell, ShellWindow& window, Message message, PageReply reply) {
  if (message.kind == "invoke") {
    invoke_command(shell, window, std::move(message), std::move(reply));
  } else if (message.kind == "op") {
    if (auto allowed = app::check_operation(window.config->label, message.name); !allowed) {
      reply.send(fail(allowed.error()));
      return;
    }
    run_operation(shell, window, message.name, message.args,
                  [reply = std::move(reply)](Result<std::string> answer) { reply.send(answer); });
  } else if (message.kind == "link") {
    reply.send(command::reply_null(open_url(text_arg(message.args, "url"))));
  }
}

// Lives as long as the view's content manager: the program's whole life. A call left unanswered
// (one that was dropped) gets WebKit's own reply, `undefined`.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* route = static_cast<Route*>(data);
  if (!jsc_value_is_string(value)) return TRUE;
  const GlibPtr<char, g_free> text(jsc_value_to_string(value));
  auto message = read_message(*route->window, text.get());
  if (!message) {
    g_printerr("bridge: a call without the key of window %s was dropped\n",
               route->window->config->label.data());
    return TRUE;
  }
  run_message(*route->shell, *route->window, std::move(*message),
              PageReply(jsc_value_get_context(value), reply));
  return TRUE;
}

}  // namespace

void install_bridge(Shell& shell, ShellWindow& window) {
  window.secret = util::random_hex_token(24);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window.view);
  const std::string source = bridge_source(window.secret, shell.file_server().address().value_or(""));
  const char* allow[] = {"norvala://localhost/*", nullptr};
  const GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, script.get());

  g_signal_connect(content, "script-message-with-reply-received::norvala", G_CALLBACK(on_script_message),
                   (new Route{&shell, &window}));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
}

}  // namespace norvala::shell
