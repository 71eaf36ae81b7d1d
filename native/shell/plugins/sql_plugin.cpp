/*
 * Serves the "sql" plugin's load, execute, select and close operations on SQLite files kept
 * directly inside the application's configuration folder. handle checks the arguments and uses a
 * shared Registry, keyed by connection string, to find or create a Connection. Each Connection
 * owns one sqlite3 handle and one worker thread that runs posted jobs one at a time in FIFO order,
 * so calls to one database are answered in the order they were sent. load posts an open job, and
 * execute and select post run_statement jobs. close retires connections, which drain their queue,
 * close the handle and then run after-close callbacks. A database loaded again after close gets a
 * new Connection whose worker waits for the retired one to finish first.
 */
#include "sql_plugin.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../paths.h"

namespace varnu::shell {

namespace {

using ordered = nlohmann::ordered_json;

// SQLite waits up to this many milliseconds on a locked database before a statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;
// Every connection string must start with this prefix; the rest is taken as the file name.
constexpr const char* kScheme = "sqlite:";

// The code is the extended one because open turns extended result codes on for every handle.
std::string database_error(sqlite3* db) {
  return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) +
         ") " + sqlite3_errmsg(db);
}

// Also used when a Connection exists but its open failed, so its handle stayed null.
std::string not_loaded(const std::string& name) {
  return "database " + name + " is not loaded (call plugin:sql|load first)";
}

// The file name inside the configuration folder, or an error for a connection
// string that would reach outside it.
bool file_name_of(const std::string& conn, std::string& name, std::string& error) {
  // rfind at position 0 only tests for a prefix, e.g. "sqlite:app.db" passes and "file:app.db"
  // does not.
  if (conn.rfind(kScheme, 0) != 0) {
    error = "unsupported connection string \"" + conn + "\": expected sqlite:<file name>";
    return false;
  }
  // e.g. "sqlite:app.db" leaves "app.db".
  name = conn.substr(std::char_traits<char>::length(kScheme));
  if (name.empty()) {
    error = "connection string \"" + conn + "\" names no file";
    return false;
  }
  // The explicit length 3 keeps the NUL byte in the set. Refusing "/", "\\", NUL, "." and ".."
  // means folder + "/" + name always names a file directly in the folder.
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    error = "connection string \"" + conn +
            "\" must name a file directly inside the configuration folder (no folders, no \"..\")";
    return false;
  }
  return true;
}

// True when the text holds nothing but blanks, semicolons and comments.
bool only_trivia(const char* p, const char* end) {
  // Applied to the tail that sqlite3_prepare_v2 leaves after the first statement, to tell a
  // trailing "; -- note" from a second statement.
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++p;
    } else if (c == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (c == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      p = p + 1 < end ? p + 2 : end;  // an unclosed comment runs to the end, as in SQLite
    } else {
      // Any other byte, such as the first letter of a second statement, makes the tail
      // non-trivial.
      return false;
    }
  }
  return true;
}

// One open database: one connection, one worker thread, one FIFO queue, so
// that calls are answered in the order they were sent.
class Connection {
 public:
  // predecessor is a retired Connection for the same name, or null. Only the worker holds it, and
  // only until that connection has finished.
  Connection(std::string name, std::string folder, std::string path,
             std::shared_ptr<Connection> predecessor)
      : name_(std::move(name)), folder_(std::move(folder)), path_(std::move(path)) {
    // The worker starts at once and captures this, so the destructor must join it before the
    // members go away.
    worker_ = std::thread([this, predecessor = std::move(predecessor)]() mutable {
      // A database closed and loaded again: let the old connection finish first.
      if (predecessor) predecessor->wait_finished();
      // Drops the worker's reference so the finished predecessor is freed when the Registry reaps
      // it, not when this Connection ends.
      predecessor.reset();
      run();
    });
  }

  // stop lets the worker run every queued job before it exits, so destruction blocks until the
  // queue drains and the handle closes.
  ~Connection() {
    stop();
    if (worker_.joinable()) worker_.join();
  }

  const std::string& name() const { return name_; }

  // Jobs are appended under the lock and taken from the front by run, one at a time.
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

  // Ends the worker after every job queued so far, then closes the handle.
  void stop(std::function<void()> after_close = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A later stop only adds its callback; the callback still runs, because run swaps the list
      // out only after the queue is empty.
      if (stopping_) {
        if (after_close) after_close_.push_back(std::move(after_close));
        return;
      }
      stopping_ = true;
      if (after_close) after_close_.push_back(std::move(after_close));
    }
    cv_.notify_one();
  }

  // Polled by Registry::reap to decide which retired connections may be dropped.
  bool finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

  // Shares cv_ with the worker. run calls notify_all after setting finished_, which wakes a
  // successor's worker blocked here.
  void wait_finished() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return finished_; });
  }

  // ---- jobs (worker thread only) ------------------------------------------

  void open(const ResponderPtr& responder) {
    // A repeated load of an open database answers with the name again without reopening.
    if (db_) return responder->resolve(name_);
    std::error_code ec;
    // The error_code overload reports a failure through ec instead of throwing.
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
      return responder->reject("cannot create the configuration folder " + folder_ + ": " + ec.message());
    }
    // A missing file counts as fresh, and so does an empty one. If file_size fails, it returns -1
    // rather than 0, so the file counts as not fresh.
    std::error_code probe_ec;
    bool fresh = !std::filesystem::exists(path_, probe_ec) ||
                 std::filesystem::file_size(path_, probe_ec) == 0;
    sqlite3* db = nullptr;
    // NOMUTEX is enough because only the worker thread ever touches this handle.
    int rc = sqlite3_open_v2(path_.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 leaves db null only when it cannot allocate; otherwise the failed handle
      // holds the message and must still be closed.
      std::string error = db ? database_error(db) : "cannot open " + path_ + ": out of memory";
      sqlite3_close(db);
      return responder->reject(error);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Reading the schema proves the file is a database; journal mode and
    // foreign keys are set once that is known.
    const char* setup = fresh ? "SELECT count(*) FROM sqlite_master; PRAGMA foreign_keys = ON; "
                                "PRAGMA journal_mode = WAL;"
                              : "SELECT count(*) FROM sqlite_master; PRAGMA foreign_keys = ON;";
    // sqlite3_exec runs each statement in turn. On failure db_ stays null, so later statements
    // reject as not loaded.
    if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string error = database_error(db);
      sqlite3_close(db);
      return responder->reject(error);
    }
    // db_ is set only after the setup succeeded.
    db_ = db;
    responder->resolve(name_);
  }

  // rows chooses the answer. Select answers with an array of row objects; execute answers with
  // rowsAffected and lastInsertId.
  void run_statement(const std::string& query, const json& values, bool rows,
                     const ResponderPtr& responder) {
    if (!db_) return responder->reject(not_loaded(name_));
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Passing the size bounds parsing to the query, and tail points just past the first statement.
    if (sqlite3_prepare_v2(db_, query.data(), static_cast<int>(query.size()), &stmt, &tail) != SQLITE_OK) {
      return responder->reject(database_error(db_));
    }
    // The statement is null when the text holds only blanks or comments, e.g. "-- nothing".
    if (!stmt) return responder->reject("the query holds no SQL statement");
    // Statement finalised on every path below.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    // e.g. "SELECT 1; SELECT 2" leaves " SELECT 2" and is refused, while "SELECT 1; -- done"
    // passes.
    if (!only_trivia(tail, query.data() + query.size())) {
      return responder->reject("the query holds more than one SQL statement; send one statement per call");
    }
    // The count is the largest parameter index. Fewer values than that is allowed: SQLite treats
    // the parameters left unbound as NULL.
    int wanted = sqlite3_bind_parameter_count(stmt);
    if (values.size() > static_cast<std::size_t>(wanted)) {
      return responder->reject("the query takes " + std::to_string(wanted) + " parameter(s) but " +
                               std::to_string(values.size()) + " values were given");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const json& v = values[i];
      // SQLite parameter indexes start at 1.
      int index = static_cast<int>(i) + 1;
      int rc;
      if (v.is_null()) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the JSON string need not outlive the
        // bind.
        rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (v.is_number()) {
        // Every number, integers included, is bound as a double, e.g. 3 is bound as 3.0.
        rc = sqlite3_bind_double(stmt, index, v.get<double>());
      } else {
        // Booleans, arrays and objects are bound as compact JSON text, e.g. true as "true" and
        // [1,2] as "[1,2]". Invalid UTF-8 is replaced rather than thrown.
        std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return responder->reject(database_error(db_));
    }

    // The snapshot lets the code tell below whether this statement changed anything.
    sqlite3_int64 changes_before = sqlite3_total_changes64(db_);
    int columns = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    if (rows) {
      // Column names are read once before stepping. Duplicate names collapse, e.g. "SELECT 1 AS a,
      // 2 AS a" yields {"a":2}.
      names.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        const char* n = sqlite3_column_name(stmt, c);
        names.emplace_back(n ? n : "");
      }
    }
    ordered out = ordered::array();
    int rc;
    // For execute the rows are stepped past but discarded, so the statement still runs to
    // completion.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!rows) continue;
      ordered row = ordered::object();
      for (int c = 0; c < columns; ++c) row[names[c]] = column_value(stmt, c);
      out.push_back(std::move(row));
    }
    // Any result other than SQLITE_DONE, such as a constraint error or busy after the timeout,
    // rejects the call.
    if (rc != SQLITE_DONE) return responder->reject(database_error(db_));
    if (rows) {
      // ordered_json keeps the columns in query order. The text is handed over as is, without
      // being parsed again.
      return responder->resolve_json_text(out.dump(-1, ' ', false, ordered::error_handler_t::replace));
    }
    // sqlite3_changes keeps the count of the last write; a statement that
    // wrote nothing (BEGIN, CREATE, ...) must answer 0.
    sqlite3_int64 changed =
        sqlite3_total_changes64(db_) == changes_before ? 0 : sqlite3_changes64(db_);
    // The last insert rowid belongs to the connection, so after a statement that inserted nothing
    // it still shows an earlier insert.
    responder->resolve(json{{"rowsAffected", changed}, {"lastInsertId", sqlite3_last_insert_rowid(db_)}});
  }

 private:
  // Maps each storage class to JSON: integer to int64, float to double, text to a string, blob to
  // an array of byte values, and NULL to null.
  static ordered column_value(sqlite3_stmt* stmt, int c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, c));
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, c);
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        // Copying by byte count keeps embedded NUL bytes.
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        int n = sqlite3_column_bytes(stmt, c);
        ordered bytes = ordered::array();
        // e.g. a two-byte blob 0x01 0x02 becomes [1,2].
        for (int i = 0; i < n; ++i) bytes.push_back(p[i]);
        return bytes;
      }
      default:
        return nullptr;
    }
  }

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // The worker exits only when it is stopping and the queue is empty, so jobs posted before
        // stop still run.
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs outside the lock, so post can keep queueing while it runs.
      job();
    }
    if (db_) sqlite3_close_v2(db_);  // rolls back an unfinished transaction
    db_ = nullptr;
    std::vector<std::function<void()>> after;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // finished_ is set only after the handle is closed, so a successor opens the file only once
      // this connection has let go of it.
      finished_ = true;
      after.swap(after_close_);
    }
    cv_.notify_all();
    // Callbacks run on this worker thread outside the lock; close resolves its responder from
    // here.
    for (auto& fn : after) fn();
  }

  std::string name_, folder_, path_;
  sqlite3* db_ = nullptr;  // worker thread only
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  // Callbacks from stop, run once when the worker finishes.
  std::vector<std::function<void()>> after_close_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread worker_;
};

// Every database the plugin holds, by connection string.
class Registry {
 public:
  // Each Connection whose last reference drops here drains its queue and is joined while the lock
  // is held.
  ~Registry() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.clear();     // each destructor lets its queue finish, then joins
    retired_.clear();
  }

  // Only open databases are searched; retired ones are never returned.
  std::shared_ptr<Connection> find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = open_.find(name);
    return it == open_.end() ? nullptr : it->second;
  }

  std::shared_ptr<Connection> find_or_add(const std::string& name, const std::string& folder,
                                          const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reaping first leaves only unfinished connections in retired_, so any predecessor found below
    // still has work to finish.
    reap();
    auto it = open_.find(name);
    if (it != open_.end()) return it->second;
    std::shared_ptr<Connection> predecessor;
    // When several retired connections share the name, the last one wins. It is the most recently
    // retired, and it already waits on the older ones.
    for (auto& r : retired_) {
      if (r->name() == name) predecessor = r;
    }
    // make_shared starts the worker at once; it waits for the predecessor, if any, before running
    // jobs.
    auto c = std::make_shared<Connection>(name, folder, path, predecessor);
    open_.emplace(name, c);
    return c;
  }

  // Takes the named databases (all when empty) out of use; they finish their
  // queues in the background.
  std::vector<std::shared_ptr<Connection>> retire(const std::optional<std::string>& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    reap();
    std::vector<std::shared_ptr<Connection>> taken;
    for (auto it = open_.begin(); it != open_.end();) {
      // An empty optional matches every open database.
      if (!name || it->first == *name) {
        taken.push_back(it->second);
        // The connection stays in retired_ so a later load of the same name can wait for it.
        retired_.push_back(it->second);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

 private:
  // Joins workers that are done; never called from a worker thread.
  void reap() {
    std::erase_if(retired_, [](const std::shared_ptr<Connection>& c) { return c->finished(); });
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Connection>> open_;
  std::vector<std::shared_ptr<Connection>> retired_;
};

// Reads a required string argument. A missing key and a non-string value give the same error.
bool text_arg(const json& args, const char* key, std::string& out, std::string& error) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) {
    error = std::string("missing or invalid argument \"") + key + "\": expected a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

void handle(Registry& registry, App& app, Invocation& inv, const std::string& op) {
  const ResponderPtr& responder = inv.responder;
  const json& args = inv.args;
  // The lookups below call find, which only makes sense on an object.
  if (!args.is_object()) return responder->reject("plugin:sql|" + op + ": arguments must be an object");
  std::string error;

  if (op == "load") {
    std::string conn, file;
    if (!text_arg(args, "db", conn, error)) return responder->reject(error);
    if (!file_name_of(conn, file, error)) return responder->reject(error);
    const std::string& id = app.context().identity.identifier;
    if (id.empty()) return responder->reject("the application identifier is not set");
    std::string folder = app_config_dir(id);
    // The registry key is the full connection string, and the path joins the folder with the
    // checked file name.
    auto c = registry.find_or_add(conn, folder, folder + "/" + file);
    // A raw pointer is enough: the Connection cannot be destroyed before its queued jobs run,
    // because its destructor drains the queue before joining.
    c->post([c = c.get(), responder] { c->open(responder); });
    return;
  }

  if (op == "execute" || op == "select") {
    std::string conn, query;
    if (!text_arg(args, "db", conn, error)) return responder->reject(error);
    if (!text_arg(args, "query", query, error)) return responder->reject(error);
    json values = json::array();
    // "values" may be omitted, in which case no parameters are bound.
    if (auto it = args.find("values"); it != args.end()) {
      if (!it->is_array()) return responder->reject("invalid argument \"values\": expected a list");
      values = *it;
    }
    auto c = registry.find(conn);
    // A database whose load failed is still registered, so its statements are rejected later in
    // run_statement instead of here.
    if (!c) return responder->reject(not_loaded(conn));
    bool rows = op == "select";
    c->post([c = c.get(), query = std::move(query), values = std::move(values), rows, responder] {
      c->run_statement(query, values, rows, responder);
    });
    return;
  }

  if (op == "close") {
    std::optional<std::string> name;
    // A missing or null "db" closes every open database.
    if (auto it = args.find("db"); it != args.end() && !it->is_null()) {
      if (!it->is_string()) return responder->reject("invalid argument \"db\": expected a string");
      name = it->get<std::string>();
    }
    auto taken = registry.retire(name);
    // Naming a database that is not open is an error. Closing all when none are open succeeds at
    // once.
    if (name && taken.empty()) return responder->reject(not_loaded(*name));
    if (taken.empty()) return responder->resolve(true);
    // Answer once every connection has run its queue and closed.
    auto left = std::make_shared<std::atomic<std::size_t>>(taken.size());
    for (auto& c : taken) {
      c->stop([left, responder] {
        if (left->fetch_sub(1) == 1) responder->resolve(true);
      });
    }
    return;
  }

  responder->reject("unknown operation plugin:sql|" + op);
}

}  // namespace

Plugin make_sql_plugin() {
  // The Registry is shared by every copy of the handle. When the last copy goes, the Registry
  // drains and joins every connection.
  auto registry = std::make_shared<Registry>();
  Plugin p;
  p.name = "sql";
  p.handle = [registry](App& app, Invocation& inv, const std::string& op) {
    handle(*registry, app, inv, op);
  };
  return p;
}

}  // namespace varnu::shell
