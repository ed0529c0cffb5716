/*
 * Lets one copy of the program run per user and turns later starts into a request to show the
 * running one. acquire takes a file lock first: the winner binds a Unix socket, the loser connects
 * to it through hand_over and gets nullptr. The socket is bound but not served until listen
 * installs the callback, so early requests wait in its queue. From then on the main loop answers
 * each connection.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gio/gunixsocketaddress.h>

#include "platform/folders.hpp"
#include "shell/callback.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/window_config.hpp"
#include "util/files.hpp"

namespace norvala::shell {
namespace {

// 50 tries with a pause of 100,000 microseconds after each make the 5 seconds.
constexpr int handover_attempts = 50;  // a running instance still binding its socket: 5 s in all
constexpr unsigned handover_pause_us = 100'000;
constexpr int answer_timeout_s = 10;

// The runtime directory belongs to one user, which is what makes the lock count per user.
std::filesystem::path instance_folder() {
  return std::filesystem::path(g_get_user_runtime_dir()) / std::string(platform::app_identifier);
}

// Asks the running instance to show its main window and waits for its answer. Only a refused
// connection is tried again (the running instance may still be binding its socket); one that
// accepted and did not answer in time is not asked twice.
bool hand_over(const std::filesystem::path& socket_path) {
  for (int attempt = 0; attempt < handover_attempts; ++attempt) {
    const GlibPtr<GSocketClient> client(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), answer_timeout_s);
    const GlibPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path.c_str()));
    const GlibPtr<GSocketConnection> connection(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    // A socket file that does not exist yet fails in the same way as a refused connection and is
    // tried again too.
    if (connection == nullptr) {
      g_usleep(handover_pause_us);
      continue;
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    const char request[] = "show\n";
    // `sizeof request` is 6 with the closing zero byte, so 5 bytes are sent.
    bool answered = g_output_stream_write_all(out, request, sizeof request - 1, nullptr, nullptr, nullptr);
    char answer[8] = {};
    gsize got = 0;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
    // Reading succeeds even if the other side closes without a word, so got > 0 is what proves an
    // answer. Its text is not compared.
    return answered && g_input_stream_read_all(in, answer, 3, &got, nullptr, nullptr) && got > 0;
  }
  return false;
}

}  // namespace

SingleInstance::SingleInstance(util::UniqueFd lock, GlibPtr<GSocketService> service)
    : m_lock(std::move(lock)), m_service(std::move(service)) {}

// m_lock is declared first and so destroyed last: the lock is given up only after the service has
// been stopped and released.
SingleInstance::~SingleInstance() { g_socket_service_stop(m_service.get()); }

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire() {
  const auto folder = instance_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(fmt::format("{}: {}", folder.string(), error.message()));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);

  const auto lock_path = folder / "instance.lock";
  const auto socket_path = folder / "instance.sock";
  // O_CLOEXEC matters for the lock: a started child that inherited the descriptor would keep it
  // held after this program ended.
  util::UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return fail(fmt::format("{}: {}", lock_path.string(), std::strerror(errno)));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    lock.reset();
    if (!hand_over(socket_path)) g_printerr("Norvala уже запущена, но не ответила\n");
    // A null pointer is a successful result here, also when the running instance gave no answer;
    // the caller must test for it.
    return nullptr;
  }

  // The lock is ours, so a socket file left behind belongs to a program that has ended.
  std::filesystem::remove(socket_path, error);
  GlibPtr<GSocketService> service(g_socket_service_new());
  const GlibPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path.c_str()));
  GError* bind_error = nullptr;
  const bool bound =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &bind_error);
  if (!bound) {
    const GlibPtr<GError, g_error_free> owned_error(bind_error);
    return fail(fmt::format("{}: {}", socket_path.string(), owned_error->message));
  }
  // A new service is active from the start; stopping it keeps connections queued until listen has
  // connected its handler.
  g_socket_service_stop(service.get());
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), std::move(service)));
}

void SingleInstance::listen(std::function<void()> on_second_start) {
  // Stored before the service starts, since a queued connection may call it at once. The handler
  // keeps a pointer to this object, which must live while the service runs.
  m_on_second_start = std::move(on_second_start);
  g_signal_connect(
      m_service.get(), "incoming",
      as_callback(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        // The later start's arguments and folder change nothing; any request means "show".
        g_socket_set_timeout(g_socket_connection_get_socket(connection), 2);
        // This read blocks the main loop, for at most the 2 seconds set above. Its result is
        // ignored.
        char request[64];
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        g_input_stream_read(in, request, sizeof request, nullptr, nullptr);
        // Runs before the answer is written, so "ok" tells the later start that the callback has
        // finished.
        self->m_on_second_start();
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
        return TRUE;
      }),
      this);
  g_socket_service_start(m_service.get());
}

}  // namespace norvala::shell
