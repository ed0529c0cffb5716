// The yardstick of the bridge benchmark: the smallest WebKitGTK page that calls into its program
// and gets an answer, through the script message's own reply. The page makes the same round trips
// as the benchmark makes through `norvala.invoke`, prints their rates on standard output as one
// JSON line, and the program ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// Each call carries a small JSON request and is answered with the JSON text of a reply, which
// the page parses, as the real bridge's replies are.
constexpr const char* page_html = R"(<!doctype html><html><body><script>
const invoke = (cmd, args) =>
  window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args })).then((text) => JSON.parse(text));
async function rate(inFlight) {
  const calls = 3000;
  const started = performance.now();
  for (let done = 0; done < calls; done += inFlight) {
    await Promise.all(Array.from({ length: inFlight }, () => invoke('cancel_task', { key: 'bench' })));
  }
  return calls / ((performance.now() - started) / 1000);
}
(async () => {
  for (let i = 0; i < 300; i++) await invoke('cancel_task', { key: 'bench' });
  const sequential = await rate(1);
  const parallel = await rate(50);
  window.webkit.messageHandlers.done.postMessage(JSON.stringify({ sequential, parallel }));
})();
</script></body></html>)";

template <typename Function>
GCallback as_callback(Function* function) {
  return reinterpret_cast<GCallback>(function);
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* answer = jsc_value_new_string(context, R"({"id":1,"ok":null})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::invoke", as_callback(on_invoke), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke", nullptr);
  g_signal_connect(content, "script-message-received::done", as_callback(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "done");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page_html, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
