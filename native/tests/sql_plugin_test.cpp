/*
 * Tests the SQL plugin against real SQLite files. Each test points HOME and XDG_CONFIG_HOME at a
 * fresh mkdtemp folder, so databases land in config/app.varnu beneath it, and TearDown restores
 * both variables. Calls go through TestApp::call and wait for the answer, or through send, which
 * posts the invocation to the main thread and hands the raw answer to a sink. That lets a test
 * queue many calls before any is answered, and Answers collects those answers under a mutex until
 * the expected count arrives. The cases cover load settings, error texts, argument checks, value
 * binding, ordering, transactions, file-name limits and close.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "plugins/sql_plugin.h"
#include "support/test_app.h"

using namespace varnu;
using shell::json;
using varnu::testing::CallResult;
using varnu::testing::TestApp;
namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_CONFIG_HOME at a fresh folder for one test.
class SqlTest : public ::testing::Test {
 protected:
  // The old values are saved before the overrides so TearDown can put them back, or unset them if
  // they were absent. The identifier "app.varnu" becomes the folder name used by folder(), and the
  // SQL plugin is added only after the app exists.
  void SetUp() override {
    char tmpl[] = "/tmp/varnu-sql-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    shell::Context c;
    c.identity.identifier = "app.varnu";
    c.acl = varnu::testing::allow_all_acl();
    app_ = std::make_unique<TestApp>(std::move(c));
    app_->app().add_plugin(shell::make_sql_plugin());
  }

  // The app is reset first so its connections are gone before the environment is restored and the
  // folder is removed.
  void TearDown() override {
    app_.reset();
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }

  // Databases are expected under XDG_CONFIG_HOME, in a folder named after the identifier.
  fs::path folder() const { return root_ / "config" / "app.varnu"; }

  CallResult sql(const std::string& op, const json& args) { return app_->call("plugin:sql|" + op, args); }

  CallResult exec(const std::string& query, const json& values = json::array(),
                  const std::string& db = "sqlite:varnu.db") {
    return sql("execute", {{"db", db}, {"query", query}, {"values", values}});
  }

  CallResult select(const std::string& query, const json& values = json::array(),
                    const std::string& db = "sqlite:varnu.db") {
    return sql("select", {{"db", db}, {"query", query}, {"values", values}});
  }

  // A successful load answers with the same connection string it was given.
  void load(const std::string& db = "sqlite:varnu.db") {
    auto r = sql("load", {{"db", db}});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value, db);
  }

  // Sends a call without waiting; sink receives the raw answer on some thread.
  void send(const std::string& op, const json& args, std::function<void(bool, std::string)> sink,
            std::function<void()> on_dispatch = nullptr) {
    // on_dispatch runs on the main thread right before handle_call, so a test can number calls in
    // the order they are actually dispatched.
    shell::Invocation inv;
    inv.caller = {"main", true};
    inv.name = "plugin:sql|" + op;
    inv.args = args;
    inv.responder = std::make_shared<shell::Responder>(std::move(sink));
    app_->backend().post_to_main([this, inv = std::move(inv), on_dispatch]() mutable {
      if (on_dispatch) on_dispatch();
      app_->app().handle_call(std::move(inv));
    });
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::unique_ptr<TestApp> app_;
};

// Counts answers and wakes the test when all have come.
struct Answers {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<bool, std::string>> got;
  void add(bool ok, std::string payload) {
    std::lock_guard<std::mutex> lock(m);
    got.emplace_back(ok, std::move(payload));
    cv.notify_all();
  }
  // Returns false if fewer than n answers have arrived after 60 seconds, so a lost answer fails
  // the test instead of hanging it.
  bool wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return got.size() >= n; });
  }
};

// Reads the file byte for byte, so a test can check that load left it unchanged.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST_F(SqlTest, LoadCreatesAWalDatabaseWithForeignKeysAndBusyTimeoutAndReusesIt) {
  ASSERT_FALSE(fs::exists(folder()));
  load();
  EXPECT_TRUE(fs::is_regular_file(folder() / "varnu.db"));
  EXPECT_EQ(select("PRAGMA journal_mode").value, json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(select("PRAGMA foreign_keys").value, json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(select("PRAGMA busy_timeout").value, json::parse(R"([{"timeout":5000}])"));

  // A temporary table lives only on its own connection: a second load must reuse it.
  ASSERT_TRUE(exec("CREATE TEMP TABLE mark (x)").ok);
  // The temp table is still visible after the second load, which shows that the same connection
  // was reused rather than reopened.
  load();
  auto r = select("SELECT count(*) AS n FROM mark");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"([{"n":0}])"));

  // An existing database keeps its journal mode; every connection still gets foreign keys.
  sqlite3* raw = nullptr;
  // The file is created directly through SQLite before the plugin ever sees it, so it starts in
  // the default delete journal mode, and load must not switch it to WAL.
  ASSERT_EQ(sqlite3_open((folder() / "old.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  load("sqlite:old.db");
  EXPECT_EQ(select("PRAGMA journal_mode", json::array(), "sqlite:old.db").value,
            json::parse(R"([{"journal_mode":"delete"}])"));
  EXPECT_EQ(select("PRAGMA foreign_keys", json::array(), "sqlite:old.db").value,
            json::parse(R"([{"foreign_keys":1}])"));
}

TEST_F(SqlTest, RefusedStatementsCarryTheExtendedCodeAndSqliteMessage) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE projects (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE)").ok);
  ASSERT_TRUE(exec("CREATE TABLE features (id TEXT PRIMARY KEY)").ok);
  ASSERT_TRUE(exec("CREATE TABLE tickets (id TEXT PRIMARY KEY, feature_id TEXT "
                   "REFERENCES features(id) ON DELETE SET NULL)").ok);
  ASSERT_TRUE(exec("INSERT INTO projects (id, path) VALUES (?, ?)", {"p1", "/a"}).ok);

  struct Case {
    const char* query;
    json values;
    const char* error;
  } cases[] = {
      {"INSERT INTO tickets (id, feature_id) VALUES (?, ?)", {"t1", "missing"},
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO projects (id, path) VALUES (?, ?)", {"p2", "/a"},
       "error returned from database: (code: 2067) UNIQUE constraint failed: projects.path"},
      {"INSERT INTO projects (id, path) VALUES (?, ?)", {"p1", "/b"},
       "error returned from database: (code: 1555) UNIQUE constraint failed: projects.id"},
      {"INSERT INTO projects (id) VALUES (?)", {"p3"},
       "error returned from database: (code: 1299) NOT NULL constraint failed: projects.path"},
      {"SELEC 1", json::array(), "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", json::array(), "error returned from database: (code: 1) no such table: nowhere"},
      {"COMMIT", json::array(),
       "error returned from database: (code: 1) cannot commit - no transaction is active"},
  };
  for (const auto& c : cases) {
    // Every case is run through both execute and select, which must report the same error.
    for (const char* op : {"execute", "select"}) {
      auto r = sql(op, {{"db", "sqlite:varnu.db"}, {"query", c.query}, {"values", c.values}});
      EXPECT_FALSE(r.ok) << op << " " << c.query;
      EXPECT_EQ(r.error, c.error) << op << " " << c.query;
    }
  }
  // The counts show that no refused statement left a row behind.
  EXPECT_EQ(select("SELECT count(*) AS n FROM tickets").value, json::parse(R"([{"n":0}])"));
  EXPECT_EQ(select("SELECT count(*) AS n FROM projects").value, json::parse(R"([{"n":1}])"));
}

TEST_F(SqlTest, MalformedCallsAreRejectedBeforeAnythingRuns) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE t (x)").ok);
  struct Case {
    const char* op;
    json args;
    const char* error;
  } cases[] = {
      {"execute", {{"query", "INSERT INTO t VALUES (1)"}},
       "missing or invalid argument \"db\": expected a string"},
      {"select", {{"db", 7}, {"query", "SELECT 1"}}, "missing or invalid argument \"db\": expected a string"},
      {"execute", {{"db", "sqlite:varnu.db"}}, "missing or invalid argument \"query\": expected a string"},
      {"execute", {{"db", "sqlite:varnu.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", 1}},
       "invalid argument \"values\": expected a list"},
      {"select", {{"db", "sqlite:varnu.db"}, {"query", "SELECT ?"}, {"values", {{"a", 1}}}},
       "invalid argument \"values\": expected a list"},
      {"execute", {{"db", "sqlite:other.db"}, {"query", "INSERT INTO t VALUES (1)"}},
       "database sqlite:other.db is not loaded (call plugin:sql|load first)"},
      {"execute", {{"db", "sqlite:varnu.db"}, {"query", "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"}},
       "the query holds more than one SQL statement; send one statement per call"},
      {"execute", {{"db", "sqlite:varnu.db"}, {"query", "INSERT INTO t VALUES (1); DROP TABLE t"}},
       "the query holds more than one SQL statement; send one statement per call"},
      {"execute", {{"db", "sqlite:varnu.db"}, {"query", "  -- nothing\n"}}, "the query holds no SQL statement"},
      {"execute", {{"db", "sqlite:varnu.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", {1, 2}}},
       "the query takes 1 parameter(s) but 2 values were given"},
      {"load", json::object(), "missing or invalid argument \"db\": expected a string"},
      {"close", {{"db", 3}}, "invalid argument \"db\": expected a string"},
      {"close", {{"db", "sqlite:other.db"}}, "database sqlite:other.db is not loaded (call plugin:sql|load first)"},
      {"vacuum", {{"db", "sqlite:varnu.db"}}, "unknown operation plugin:sql|vacuum"},
      {"execute", json::array({"sqlite:varnu.db"}), "plugin:sql|execute: arguments must be an object"},
  };
  for (const auto& c : cases) {
    auto r = sql(c.op, c.args);
    EXPECT_FALSE(r.ok) << c.op << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error) << c.op << " " << c.args.dump();
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":0}])"));

  // Trailing semicolons and comments are not a second statement.
  auto r = exec("INSERT INTO t VALUES (1); -- done\n ; /* end */");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["rowsAffected"], 1);
}

TEST_F(SqlTest, ValuesBindAndResultsComeBackByStorageClass) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE v (i INTEGER, r REAL, s TEXT, b BLOB, any)").ok);
  struct Case {
    const char* column;
    json value;  // bound as the only parameter; absent when discarded
    const char* type;
    json back;
  } cases[] = {
      {"any", nullptr, "null", nullptr},
      {"any", json(json::value_t::discarded), "null", nullptr},  // absent entry
      {"s", "text é ✓", "text", "text é ✓"},
      {"s", "", "text", ""},
      {"i", 1, "integer", 1},
      {"i", -42, "integer", -42},
      {"i", 1099511627776LL, "integer", 1099511627776LL},
      {"i", 1.5, "real", 1.5},
      {"any", 1, "real", 1.0},  // a number binds a float; only INTEGER affinity makes it whole
      {"r", 3, "real", 3.0},
      {"s", 7, "text", "7.0"},
      {"any", true, "text", "true"},
      {"any", false, "text", "false"},
      {"any", json::array({1, "a", nullptr}), "text", "[1,\"a\",null]"},
      {"any", json{{"k", "v"}}, "text", "{\"k\":\"v\"}"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exec("DELETE FROM v").ok);
    std::string query = std::string("INSERT INTO v (") + c.column + ") VALUES (?)";
    // A discarded value sends an empty values list, which leaves the one placeholder unbound, so
    // it stores NULL like an explicit null.
    json values = c.value.is_discarded() ? json::array() : json::array({c.value});
    auto w = exec(query, values);
    ASSERT_TRUE(w.ok) << w.error << " " << c.value.dump();
    auto r = select(std::string("SELECT typeof(") + c.column + ") AS type, " + c.column + " AS value FROM v");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value[0]["type"], c.type) << c.column << " " << c.value.dump();
    EXPECT_EQ(r.value[0]["value"], c.back) << c.column << " " << c.value.dump();
    // JSON compares 1 and 1.0 as equal, so this separate check is what tells an integer result
    // from a real one. For example, 1 bound into the untyped column comes back as 1.0, while the
    // INTEGER column turns 1 back into 1.
    EXPECT_EQ(r.value[0]["value"].is_number_integer(), c.back.is_number_integer()) << c.value.dump();
  }

  // Blobs come back as arrays of byte values, and an empty blob as []. 9007199254740993 is 2^53+1,
  // which a double cannot hold, so the expected value shows that integer columns are read at full
  // 64-bit width.
  auto r = select("SELECT X'00ff7f' AS b, zeroblob(0) AS e, NULL AS n, 2.5 AS f, 9007199254740993 AS big");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json::parse(R"([{"b":[0,255,127],"e":[],"n":null,"f":2.5,"big":9007199254740993}])"));
  // A float parameter is still good where SQLite wants a whole number.
  r = select("SELECT value FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3) LIMIT ?", json::array({2}));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.size(), 2u);
}

TEST_F(SqlTest, RecordsKeepTheColumnOrderAndAliases) {
  load();
  Answers a;
  // send is used so the raw payload text is compared: a parsed json object keeps its keys in
  // sorted order, so only the text can prove that zeta, alpha, mid keep their select order.
  send("select", {{"db", "sqlite:varnu.db"}, {"query", "SELECT 3 AS zeta, 1 AS alpha, MAX(2, 1) AS mid"},
                  {"values", json::array()}},
       [&](bool ok, std::string p) { a.add(ok, std::move(p)); });
  ASSERT_TRUE(a.wait_for(1));
  EXPECT_TRUE(a.got[0].first);
  EXPECT_EQ(a.got[0].second, R"([{"zeta":3,"alpha":1,"mid":2}])");
  // A select with no rows answers an empty list.
  EXPECT_EQ(select("SELECT 1 AS x WHERE 0").value, json::array());
}

TEST_F(SqlTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE t (id INTEGER PRIMARY KEY, x)").ok);
  struct Case {
    const char* query;
    int rows;
    int last_id;
  } cases[] = {
      {"INSERT INTO t (x) VALUES (1)", 1, 1},
      {"INSERT INTO t (x) SELECT x FROM t UNION ALL SELECT 5", 2, 3},
      {"UPDATE t SET x = 9 WHERE x = 1", 2, 3},
      {"CREATE INDEX t_x ON t (x)", 0, 3},  // nothing written: not the last write's count
      {"UPDATE t SET x = 0 WHERE 0", 0, 3},
      {"DELETE FROM t", 3, 3},
  };
  for (const auto& c : cases) {
    auto r = exec(c.query);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, json({{"rowsAffected", c.rows}, {"lastInsertId", c.last_id}})) << c.query;
  }
}

TEST_F(SqlTest, CallsFromSeveralThreadsAreAnsweredInTheOrderSent) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE log (id INTEGER PRIMARY KEY, who INTEGER, k INTEGER)").ok);
  // 4 threads send 150 calls each, 600 in all. Every tenth call (k % 10 == 9) is a select, so
  // there are 60 selects and 540 inserts.
  constexpr int kThreads = 4, kEach = 150;
  std::mutex m;
  std::vector<int> dispatched;  // call numbers in the order the main thread handed them on
  std::vector<int> answered;    // call numbers in the order they were answered
  std::map<int, int> inserts_before;  // for a select: inserts sent before it
  std::map<int, std::string> payloads;
  int next = 0, inserts = 0;
  Answers a;
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    threads.emplace_back([&, w] {
      for (int k = 0; k < kEach; ++k) {
        // The number is shared between the dispatch hook and the sink. It is set on the main
        // thread at dispatch, which happens before the answer, so the sink always reads a real
        // number.
        auto number = std::make_shared<int>(-1);
        bool is_select = k % 10 == 9;
        json args = {{"db", "sqlite:varnu.db"},
                     {"query", is_select ? "SELECT count(*) AS n FROM log" : "INSERT INTO log (who, k) VALUES (?, ?)"},
                     {"values", is_select ? json::array() : json::array({w, k})}};
        send(is_select ? "select" : "execute", args,
             [&, number](bool ok, std::string p) {
               {
                 std::lock_guard<std::mutex> lock(m);
                 answered.push_back(*number);
                 payloads[*number] = ok ? p : "error: " + p;
               }
               a.add(ok, p);
             },
             [&, number, is_select] {  // runs on the main thread, in dispatch order
               std::lock_guard<std::mutex> lock(m);
               *number = next++;
               dispatched.push_back(*number);
               if (is_select) inserts_before[*number] = inserts;
               else ++inserts;
             });
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(a.wait_for(kThreads * kEach));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(answered.size(), dispatched.size());
  EXPECT_EQ(answered, dispatched);
  int inserted = 0;
  for (int i = 0; i < next; ++i) {
    // Parsing without exceptions turns a bad payload into a discarded value, which fails the
    // comparison instead of throwing.
    auto v = json::parse(payloads[i], nullptr, false);
    if (inserts_before.count(i)) {
      // Each select must see exactly the inserts dispatched before it, and the n-th insert must
      // get id n. This holds only if calls run one at a time in dispatch order, on a table whose
      // ids start at 1.
      EXPECT_EQ(v, json::parse("[{\"n\":" + std::to_string(inserts_before[i]) + "}]")) << i;
    } else {
      ++inserted;
      EXPECT_EQ(v["lastInsertId"], inserted) << payloads[i];
    }
  }
}

TEST_F(SqlTest, TransactionStatementsSentTogetherFormOneTransaction) {
  load();
  ASSERT_TRUE(exec("CREATE TABLE t (x)").ok);
  // Sent without waiting, as the interface does between its awaits.
  auto run = [&](const std::vector<std::string>& statements) {
    Answers a;
    for (const auto& q : statements) {
      send("execute", {{"db", "sqlite:varnu.db"}, {"query", q}, {"values", json::array()}},
           [&](bool ok, std::string p) { a.add(ok, std::move(p)); });
    }
    EXPECT_TRUE(a.wait_for(statements.size()));
    std::lock_guard<std::mutex> lock(a.m);
    return a.got;
  };
  auto got = run({"BEGIN TRANSACTION", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)", "ROLLBACK"});
  for (auto& g : got) EXPECT_TRUE(g.first) << g.second;
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":0}])"));

  // The second BEGIN fails, but the transaction from the first stays open, so COMMIT keeps both
  // inserted rows: 2.
  got = run({"BEGIN TRANSACTION", "INSERT INTO t VALUES (1)", "BEGIN TRANSACTION", "INSERT INTO t VALUES (2)",
             "COMMIT"});
  // The raw payload of an error is the message as a JSON string, quotes included.
  EXPECT_EQ(got[2], std::make_pair(false, std::string(R"("error returned from database: (code: 1) )"
                                                      R"(cannot start a transaction within a transaction")")));
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":2}])"));

  // A connection closed inside a transaction rolls it back.
  ASSERT_TRUE(exec("BEGIN TRANSACTION").ok);
  ASSERT_TRUE(exec("INSERT INTO t VALUES (3)").ok);
  // Close with no db closes every database; the reload shows that the uncommitted row 3 was rolled
  // back.
  ASSERT_TRUE(sql("close", json::object()).ok);
  load();
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":2}])"));
}

TEST_F(SqlTest, AFileThatIsNotADatabaseFailsAtLoadAndIsLeftAlone) {
  fs::create_directories(folder());
  // The file is 4096 bytes of text that starts with a readable line, so it is not a database.
  std::string text(4096, 'x');
  text.replace(0, 22, "not a database at all\n");
  {
    std::ofstream out(folder() / "varnu.db", std::ios::binary);
    out << text;
  }
  auto r = sql("load", {{"db", "sqlite:varnu.db"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "error returned from database: (code: 26) file is not a database");
  // A failed load leaves the file byte for byte as it was and does not register the database, as
  // the select after it shows.
  EXPECT_EQ(read_all(folder() / "varnu.db"), text);
  r = select("SELECT 1");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "database sqlite:varnu.db is not loaded (call plugin:sql|load first)");

  // Once the file is replaced, loading again succeeds.
  fs::remove(folder() / "varnu.db");
  load();
  EXPECT_TRUE(select("SELECT 1 AS one").ok);
}

TEST_F(SqlTest, ConnectionStringsMustNameAFileInsideTheConfigurationFolder) {
  struct Case {
    std::string db;
    std::string error;
  } cases[] = {
      {"sqlite:../escape.db", "must name a file directly inside"},
      {"sqlite:" + (root_ / "abs.db").string(), "must name a file directly inside"},
      {"sqlite:sub/inner.db", "must name a file directly inside"},
      {"sqlite:..", "must name a file directly inside"},
      {"sqlite:.", "must name a file directly inside"},
      {"sqlite:a\\b.db", "must name a file directly inside"},
      {std::string("sqlite:nul\0.db", 14), "must name a file directly inside"},
      {"sqlite:", "names no file"},
      {"varnu.db", "expected sqlite:<file name>"},
      {"postgres://localhost/db", "expected sqlite:<file name>"},
  };
  for (const auto& c : cases) {
    auto r = sql("load", {{"db", c.db}});
    EXPECT_FALSE(r.ok) << c.db;
    // Only a distinguishing part of each message is checked, by searching for it in the full
    // error.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.db << ": " << r.error;
  }
  // No refused name created anything, not even the configuration folder.
  EXPECT_FALSE(fs::exists(root_ / "config" / "escape.db"));
  EXPECT_FALSE(fs::exists(root_ / "abs.db"));
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SqlTest, CloseRunsQueuedCallsThenRefusesUntilLoadedAgain) {
  load();
  load("sqlite:second.db");
  ASSERT_TRUE(exec("CREATE TABLE t (x)").ok);
  Answers a;
  for (int i = 0; i < 50; ++i) {
    send("execute", {{"db", "sqlite:varnu.db"}, {"query", "INSERT INTO t VALUES (?)"}, {"values", json::array({i})}},
         [&](bool ok, std::string p) { a.add(ok, std::move(p)); });
  }
  // Close is queued behind the 50 inserts. All 50 still succeed, and close answers "true" last.
  send("close", {{"db", "sqlite:varnu.db"}}, [&](bool ok, std::string p) { a.add(ok, std::move(p)); });
  ASSERT_TRUE(a.wait_for(51));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(a.got[i].first) << a.got[i].second;
  EXPECT_EQ(a.got[50], std::make_pair(true, std::string("true")));

  auto r = select("SELECT count(*) AS n FROM t");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "database sqlite:varnu.db is not loaded (call plugin:sql|load first)");
  // Closing varnu.db leaves second.db open.
  EXPECT_TRUE(select("SELECT 1", json::array(), "sqlite:second.db").ok);

  load();
  // All 50 queued inserts were written before the close, so they survive the reload.
  EXPECT_EQ(select("SELECT count(*) AS n FROM t").value, json::parse(R"([{"n":50}])"));

  // Without a name every database goes.
  r = sql("close", json::object());
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, true);
  EXPECT_FALSE(select("SELECT 1").ok);
  EXPECT_FALSE(select("SELECT 1", json::array(), "sqlite:second.db").ok);
  // Close with nothing loaded still answers true.
  r = sql("close", json::object());
  EXPECT_EQ(r.value, true);
}
