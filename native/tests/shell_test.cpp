/*
 * Checks how TestApp routes calls. An unknown command fails with "not found", a null ACL refuses a
 * plugin command, and a command the ACL allows but no plugin serves fails as not implemented. The
 * event tests cover listener counting and the order of emitted events, and they check that invalid
 * UTF-8 in a payload still arrives as a string.
 */
#include <gtest/gtest.h>

#include "support/test_app.h"

using namespace varnu;
using varnu::testing::TestApp;

namespace {

// Default Context with only the ACL set; a null ACL refuses plugin commands, as the first test
// shows.
shell::Context context_with(std::shared_ptr<const shell::Acl> acl) {
  shell::Context c;
  c.acl = std::move(acl);
  return c;
}

}  // namespace

TEST(ShellCalls, UnknownCommandsAndRefusedOperationsAreRejected) {
  TestApp t(context_with(nullptr));
  auto r = t.call("no_such_command", shell::json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command no_such_command not found");
  r = t.call("plugin:fs|read_text_file", {{"path", "/etc/passwd"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Command plugin:fs|read_text_file not allowed by ACL");
}

TEST(ShellCalls, AnAllowedOperationWithoutAPluginAnswersAClearError) {
  TestApp t(context_with(varnu::testing::allow_all_acl()));
  auto r = t.call("plugin:tray|new", shell::json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "plugin:tray|new is not implemented on this platform");
}

TEST(ShellEvents, ListenersAreCountedAndEventsArriveInOrder) {
  TestApp t(context_with(varnu::testing::allow_all_acl()));
  auto r = t.call("plugin:event|listen", {{"event", "window-close-requested"}, {"handler", 1}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(t.app().has_listener("window-close-requested"));
  for (int i = 0; i < 5000; ++i) t.app().emit("tick", i);
  ASSERT_TRUE(t.wait_events([](auto& ev) { return ev.size() == 5000; }));
  auto ev = t.events();
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(ev[i].payload.get<int>(), i);
  // The value returned by listen is the id that unlisten needs.
  r = t.call("plugin:event|unlisten", {{"event", "window-close-requested"}, {"eventId", r.value}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(t.app().has_listener("window-close-requested"));
}

TEST(ShellEvents, InvalidUtf8InAPayloadDoesNotBreakDelivery) {
  TestApp t(context_with(nullptr));
  // The bytes 0xff and 0xfe are not valid UTF-8, yet the event is delivered with a string payload.
  t.app().emit("line", std::string("ok \xff\xfe end"));
  ASSERT_TRUE(t.wait_events([](auto& ev) { return ev.size() == 1; }));
  EXPECT_TRUE(t.events()[0].payload.is_string());
}
