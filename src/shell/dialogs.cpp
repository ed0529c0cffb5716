/*
 * Shows native file choosers and the pages' alert and confirm boxes without waiting for the user
 * in place. A file dialog starts in run_file_dialog, which sets up the chooser and leaves the rest
 * in a PendingDialog; on_response later grants the chosen paths, sends the JSON answer and frees
 * both. Script dialogs work in the same way, with a reference to WebKit's dialog carried to the
 * box's response handler.
 */
#include "shell/dialogs.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/callback.hpp"
#include "shell/json_args.hpp"
#include "util/json_text.hpp"

namespace norvala::shell {
namespace {

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  const auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(entry, "name", "*").c_str());
    const auto extensions = entry.find("extensions");
    if (extensions != entry.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (!extension.is_string()) continue;
        const auto& text = extension.get_ref<const std::string&>();
        // "png" becomes the pattern "*.png", while "*" stays as it is, since "*.*" would miss
        // names without a dot.
        const std::string pattern = text == "*" ? text : fmt::format("*.{}", text);
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    // The chooser takes over the filter's floating reference, so there is nothing to release here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// What on_response needs once run_file_dialog has returned; it holds the dialog's reference and is
// deleted there.
struct PendingDialog {
  Shell* shell;
  GtkFileChooserNative* dialog;
  OperationReply reply;
  bool multiple;
  bool directory;
  bool save;
};

// GTK hands over both the list and the names: each name is freed once copied, then the list's own
// nodes.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  nlohmann::json answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    const auto paths = chosen_paths(GTK_FILE_CHOOSER(pending->dialog));
    // What the user picked may be shown by URL for the rest of the session.
    for (const auto& path : paths) {
      if (pending->directory)
        pending->shell->grants().grant_folder(path);
      else
        pending->shell->grants().grant_file(path);
    }
    // With multiple set, even a single path is answered as a list. Any response but accept skips
    // this and leaves the answer null.
    if (pending->multiple && !pending->save) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  // The reply is a member of pending, so it has to run before the delete.
  pending->reply(util::json_text(answer));
  g_object_unref(pending->dialog);
  delete pending;
}

void run_file_dialog(Shell& shell, ShellWindow& caller, const nlohmann::json& options, OperationReply reply,
                     bool save) {
  // A save dialog names one file, so both options are ignored for it.
  const bool directory = !save && bool_arg(options, "directory");
  const bool multiple = !save && bool_arg(options, "multiple");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const auto title = text_arg(options, "title", save ? "Сохранить" : "Открыть");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), caller.window, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  const auto default_path = text_arg(options, "defaultPath");
  if (!default_path.empty()) {
    const std::filesystem::path path(default_path);
    // An existing folder is opened itself. For any other path its parent is opened if that exists,
    // and a save dialog also proposes the last part as the name: "/a/b.txt" opens "/a" and
    // suggests "b.txt".
    if (std::filesystem::is_directory(path)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
      if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path())) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      if (save) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Showing the dialog returns at once, so the state lives on the heap until the response.
  auto* pending = new PendingDialog{&shell, dialog, std::move(reply), multiple, directory, save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// FALSE leaves the other kinds, such as prompt, to WebKit; TRUE tells it that the dialog is
// handled here.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  auto* parent = static_cast<GtkWindow*>(data);
  // A hidden window is not used as the parent. The message goes through "%s", so that percent
  // signs in it are not read as a format.
  GtkWidget* box =
      gtk_message_dialog_new(gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr, GTK_DIALOG_MODAL,
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                             "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), "Norvala");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The extra reference keeps the script dialog open after this handler returns; the page's script
  // waits until the response handler closes it.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(
      box, "response", as_callback(+[](GtkDialog* box, gint response, gpointer data) {
        auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
        if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
          webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
        }
        // Closing lets the page's script go on, so the confirm result has to be set before it.
        webkit_script_dialog_close(script_dialog);
        webkit_script_dialog_unref(script_dialog);
        gtk_widget_destroy(GTK_WIDGET(box));
      }),
      dialog);
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace

void open_file_dialog(Shell& shell, ShellWindow& caller, const nlohmann::json& options,
                      OperationReply reply) {
  run_file_dialog(shell, caller, options, std::move(reply), false);
}

void save_file_dialog(Shell& shell, ShellWindow& caller, const nlohmann::json& options,
                      OperationReply reply) {
  run_file_dialog(shell, caller, options, std::move(reply), true);
}

void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace norvala::shell
