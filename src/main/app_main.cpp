#include "src/main/app_main.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "config/embedded_config.h"
#include "src/main/dispatcher.h"
#include "src/main/locale.h"
#include "src/main/setup.h"
#include "src/main/sigpipe.h"
#include "src/main/start_address.h"
#include "src/signin/oneshot.h"
#include "webview/application.h"

namespace vesko::shell {
namespace {

constexpr size_t kConfigStackSize = 8 * 1024 * 1024;

struct ConfigJob {
  config::AssetTable assets;
  std::optional<config::EmbeddedConfig> result;
};

void* config_thread_body(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->result = config::build_embedded_config(std::move(job->assets));
  return nullptr;
}

// The configuration is large; it is built on its own thread for the sake of an 8 MiB stack.
config::EmbeddedConfig build_config_on_big_stack() {
  ConfigJob job{config::AssetTable::embedded(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, config_thread_body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

void set_env_flag_to_one(const char* name) {
  if (setenv(name, "1", 1) != 0) {
    fatal(std::string("failed to set environment variable ") + name +
          " to 1: " + std::strerror(errno));
  }
}

}  // namespace

void app_main(int argc, char** argv) {
  // Before any thread exists: TLS writes to a closed socket must not kill the process.
  ignore_sigpipe();
  config::EmbeddedConfig embedded = build_config_on_big_stack();

  std::vector<std::string> args(argv, argv + argc);
  if (auto mode = signin::one_shot_mode(args); mode != signin::OneShot::none) {
    signin::run_one_shot(mode);
  }

  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
    if (!std::getenv(name)) set_env_flag_to_one(name);
  }

  SetupCapture capture{pick_window_title(), choose_start_url(args)};

  wv::Application app(
      config::to_app_config(std::move(embedded)),
      [&app](wv::Invoke& call) { return dispatch_command(app, call); },
      [capture = std::move(capture)](wv::Application& a) mutable {
        return app_setup(a, std::move(capture));
      });
  auto code = app.run();
  if (!code) fatal("error while running vesko desktop shell: " + code.error());
  std::exit(*code);
}

}  // namespace vesko::shell
