// The Claude process bridge: the session registry, finding and starting the
// `claude` tool, stopping a run, and the three relay threads of every run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../shell/shell.h"

namespace varnu {

// The argument record of spawn_claude_cli (under the key "payload").
struct SpawnArgs {
  std::string session_id;
  std::vector<std::string> args;
  std::string cwd;
};

// Decodes an object {session_id, args, cwd} (other keys ignored) or an array
// of exactly those three values. On failure, error says what is wrong.
bool decode_spawn_args(const nlohmann::json& value, SpawnArgs& out, std::string& error);

// The payload of every "claude-stream-event".
struct ClaudeStreamPayload {
  std::string session_id;
  std::string event_type;  // "stdout", "stderr", "error" or "exit"
  std::string data;
  std::optional<std::int32_t> exit_code;  // only for "exit"; none = ended by a signal
};

// Keys in the order session_id, event_type, data, exit_code.
nlohmann::ordered_json to_json(const ClaudeStreamPayload& payload);

inline constexpr const char* kClaudeStreamEvent = "claude-stream-event";

// Where the events of a run go. Called from the relay threads.
using StreamSink = std::function<void(const ClaudeStreamPayload&)>;

// Serialises the payload and broadcasts it as "claude-stream-event".
// Returns false when the event name is not the stream event's.
bool emit_stream_event(shell::App& app, const ClaudeStreamPayload& payload,
                       const char* event = kClaudeStreamEvent);

// A registered Claude process. The pipe ends belong to the readers.
struct ProcessHandle {
  pid_t pid = -1;
  std::uint64_t run = 0;            // tells a run from a later one under the same id
  std::optional<int> wait_status;   // raw status from waitpid, once the process ended
};

// How runs are started; tests replace the parts that touch the system.
struct BridgeSettings {
  // The lookup candidates in order; "claude" means the search path.
  std::function<std::vector<std::string>()> candidates;
  // Where events go; unset = the App's "claude-stream-event".
  StreamSink sink;
  // How long the exit watcher waits for the readers after the process ended,
  // so that a grandchild holding the pipes cannot hold the exit back forever.
  std::chrono::milliseconds reader_bound{2000};
  // A candidate whose "--version" runs longer than this is stopped and passed over.
  std::chrono::milliseconds version_bound{30000};
};

// The session registry: the one lock of the host's own code.
class ClaudeProcesses {
 public:
  std::mutex mutex;
  std::map<std::string, ProcessHandle> processes;  // guarded by mutex

  // Set before the first spawn; read without the lock afterwards.
  BridgeSettings settings;

  std::uint64_t next_run() { return ++runs_; }  // call with mutex held

 private:
  std::uint64_t runs_ = 0;
};

// The default candidates: claude on the search path, /usr/local/bin/claude,
// /opt/homebrew/bin/claude, $HOME/.local/bin/claude.
std::vector<std::string> default_claude_candidates();

// The first candidate that starts and ends "--version" with status 0.
std::optional<std::string> find_claude_executable(const std::vector<std::string>& candidates,
                                                  std::chrono::milliseconds version_bound);

inline constexpr const char* kClaudeNotFound =
    "Claude CLI not found. Install with: npm install -g @anthropic-ai/claude-code";

// Finds the tool, starts it, registers it and starts its relay threads.
// Returns nothing on success, or the rejection text.
std::optional<std::string> spawn_claude(const std::shared_ptr<ClaudeProcesses>& registry,
                                        const SpawnArgs& args, StreamSink sink);

// Stops a run. Returns nothing on success (also for an unknown id), or the rejection text.
std::optional<std::string> kill_claude(ClaudeProcesses& registry, const std::string& session_id);

// The command bodies, as dispatched from the command table.
void spawn_claude_cli(shell::App& app, SpawnArgs args, shell::ResponderPtr responder);
void kill_claude_cli(shell::App& app, const std::string& session_id, shell::ResponderPtr responder);

}  // namespace varnu
