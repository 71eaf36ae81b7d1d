#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "../../config/app_config.h"

namespace varnu {

namespace {

struct ContextJob {
  std::optional<shell::Context> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = build_application_context();
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

shell::Context build_context_on_thread() {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  ContextJob job;
  pthread_t thread;
  if (pthread_create(&thread, &attr, &build_context_thread, &job) != 0) {
    std::fprintf(stderr, "fatal: unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "failed to create the generated application context\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

int run(int argc, char** argv) {
  shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  shell::Builder builder;
  builder.setup([](shell::App&, std::string&) { return true; });
  shell::Context context = build_context_on_thread();
  std::string error;
  if (!builder.run(std::move(context), options, error)) {
    std::fprintf(stderr, "fatal: error while running the application: %s\n", error.c_str());
    return 101;
  }
  return 0;
}

}  // namespace varnu
