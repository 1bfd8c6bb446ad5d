#include "platform/host/running_instance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvane::platform {
namespace {

using namespace std::chrono_literals;

const char* kInterface = R"(<node><interface name="org.gtk.Application">
  <method name="Activate"><arg type="a{sv}" direction="in"/></method></interface></node>)";

// An instance on a bus of the test's own: it holds `name` and serves
// Activate from `context`, which answers only while something runs it.
struct Instance {
  Instance(const std::string& name, GMainContext* context) : name_(name) {
    bus_ = g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {[](GDBusConnection*, const char*, const char*, const char*, const char*,
                                                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
                                                  ++*static_cast<std::atomic<int>*>(data);
                                                  g_dbus_method_invocation_return_value(invocation, nullptr);
                                                },
                                                nullptr,
                                                nullptr,
                                                {}};
    g_main_context_push_thread_default(context);
    g_dbus_connection_register_object(bus_, application_object_path(name).c_str(), node->interfaces[0], &vtable,
                                      &activations, nullptr, nullptr);
    g_main_context_pop_thread_default(context);
    g_dbus_node_info_unref(node);
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  ~Instance() {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  std::string name_;
  GDBusConnection* bus_;
  std::atomic<int> activations{0};
};

class RunningInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  static inline GTestDBus* bus = nullptr;
};

TEST_F(RunningInstanceTest, AnInstanceThatAnswersIsActivated) {
  GMainContext* context = g_main_context_new();
  Instance first("com.korvane.Answering", context);
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) g_main_context_iteration(context, FALSE), std::this_thread::sleep_for(1ms);
  });
  EXPECT_EQ(activate_running_instance("com.korvane.Answering", 10s), RunningInstance::activated);
  EXPECT_EQ(first.activations, 1);
  stop = true;
  loop.join();
  g_main_context_unref(context);
}

// The first instance's loop hangs: it still holds the name, but nothing
// answers. The second launch hears so within its time, not after D-Bus's 25 s.
TEST_F(RunningInstanceTest, AHungInstanceIsReportedNotAnswering) {
  GMainContext* never_run = g_main_context_new();
  Instance hung("com.korvane.Hung", never_run);
  EXPECT_EQ(activate_running_instance("com.korvane.Hung", 500ms), RunningInstance::not_answering);
  EXPECT_EQ(hung.activations, 0);
  g_main_context_unref(never_run);
}

TEST_F(RunningInstanceTest, NobodyHoldingTheNameLeavesThisProcessFirst) {
  EXPECT_EQ(activate_running_instance("com.korvane.Nobody", 5s), RunningInstance::none);
  EXPECT_EQ(application_object_path("com.korvane.my-app"), "/com/korvane/my_app");
}

}  // namespace
}  // namespace korvane::platform
