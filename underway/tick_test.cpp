/*
 * Runs the Underway pass and its commands against fakes for the machine's services, with a helper
 * daemon stub listening on a socket, files in a temporary folder and a clock moved by hand.
 * Settings go in through the real commands, which run a pass of their own, so the expected helper
 * requests and cards include those passes. What a pass decided is read back from the emitted
 * cards, the stub's list of requests, the saved settings and the notifications. The tests of
 * resuming, of the queue check and of the helper client call their functions directly with files
 * or replies written for each case.
 */
#include "underway/tick.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/app.h"
#include "base/test_support.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_emitter.h"
#include "platform/fake/fake_facts.h"
#include "platform/fake/fake_platform.h"
#include "underway/backup.h"
#include "underway/command_bodies.h"
#include "underway/helper_client.h"
#include "underway/resume.h"
#include "underway/test_helper_daemon.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing_support::HelperDaemonStub;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Device facts whose battery read can run a step of the test in the middle of a pass.
class HookedDevice final : public platform::DeviceFacts {
 public:
  // Holds the readings the tests set; the overrides below pass them on, changed or preceded by a
  // hook.
  platform::FakeDevice inner;
  std::function<void()> on_battery;
  std::function<bool()> inhibited;  // what logind would report while the helper holds
  platform::LidState lid() override {
    auto state = inner.lid();
    // The lid state carries the helper's effect: with the hook set, a hold shows as disabled sleep
    // in the next reading, whatever the inner fake says.
    if (inhibited) state.sleep_disabled = inhibited();
    return state;
  }
  platform::ThermalState thermal() override { return inner.thermal(); }
  platform::BatteryState battery() override {
    // The hook is taken out before it runs, so it fires once. A hook that changes settings starts
    // another pass, which reads the battery again and would otherwise call the hook without end.
    if (auto hook = std::exchange(on_battery, nullptr)) hook();
    return inner.battery();
  }
};

// The services a pass reaches, wired to fakes around one Underway object. Displays and the event
// loop stay null and no due-time rule is set, so those facts are absent and only queue items due
// at once count.
class UnderwayTick : public ::testing::Test {
 protected:
  UnderwayTick() : daemon(tmp / "helper.sock") {
    // An enabled service with an answering stub is the normal case; tests that need another helper
    // state change it before their pass.
    service.set_status(platform::ServiceStatus::enabled);
    sv.device = &device;
    // Ties the device to the stub: once the stub has accepted a hold, the next lid reading reports
    // sleep as disabled, which is how a later pass can see the hold working.
    device.inhibited = [this] { return daemon.held(); };
    sv.helper_service = &service;
    sv.notifier = &notifier;
    sv.events = &events;
    sv.secrets = &secrets;
    sv.network = &network;
    sv.clock = &clock;
    sv.claude_dir = tmp.path() / "claude";
    sv.settings_file = tmp.path() / "data" / "underway.json";
    sv.helper_socket = tmp.path() / "helper.sock";
    // A new listing is built on each call, so a test only assigns `sessions` and the next pass
    // sees it.
    sv.sessions = [this] { return make_session_listing(sessions); };
  }

  // The age is taken from the clock at the time of the call. A record made earlier grows older as
  // the test advances the clock.
  json session(const char* id, const char* status, std::int64_t age_ms = 1000) {
    return json{{"sessionId", id}, {"status", status}, {"updatedAt", clock.wall_ms() - age_ms}, {"cwd", "/work/p"}};
  }
  // Goes through the settings command, so a valid patch is saved and followed by a pass before
  // this returns. An invalid one gives an error reply, which tests as false.
  UnderwayReply set(const char* patch) { return underway_settings(underway, sv, json::parse(patch)); }
  // The newest emitted card, or a null value when no pass has emitted one.
  ordered_json last_card() {
    auto cards = events.named(kUnderwayEvent);
    return cards.empty() ? ordered_json() : ordered_json::parse(cards.back().payload_json);
  }

  // Declared before the daemon because the socket path is built from it; destroyed after it, so
  // the folder outlives the socket.
  TempDir tmp;
  // Wall time in milliseconds, 2027-01-15 08:00:00 UTC. It stands still until a test moves it,
  // which lets the tests compare times exactly.
  ManualClock clock{1'800'000'000'000};
  HookedDevice device;
  platform::FakeHelperService service;
  platform::FakeNotifier notifier;
  platform::FakeEmitter events;
  platform::FakeSecrets secrets;
  platform::FakeNetwork network;
  HelperDaemonStub daemon;
  std::vector<json> sessions;
  Underway underway;
  UnderwayServices sv;
};

// Four passes in all: one inside each of the two settings commands and one called directly after
// each.
TEST_F(UnderwayTick, HoldsWhileOnAndWorkingAndReleasesWhenSwitchedOff) {
  sessions = {session("s1", "working")};
  ASSERT_TRUE(set(R"({"enabled":true,"batteryFloor":25})"));
  // A pass asks the helper for its status before it decides, so "status" comes first in every
  // exchange here.
  EXPECT_EQ(daemon.ops(), (std::vector<std::string>{"status", "hold"}));
  // The floor travels with the hold, 25 as in the patch. The keys compare in alphabetical order
  // because the request is a plain `json` object.
  EXPECT_EQ(dump_compact(daemon.requests()[1]), R"({"batteryFloor":25,"op":"hold","ttl":90})");
  EXPECT_EQ(last_card()["mode"], "underway");
  // "hold" says what this pass decided; whether the helper really holds is known only from a later
  // reading.
  EXPECT_EQ(last_card()["hold"], true);

  // The next pass sees the helper holding: the card is safe, the lease renewed.
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["safe"], true);
  EXPECT_EQ(daemon.ops().back(), "hold");

  daemon.clear();
  ASSERT_TRUE(set(R"({"enabled":false})"));
  // The status shows the hold still in place, so switching off releases it. The pass after that
  // finds nothing held and sends no second release.
  EXPECT_EQ(daemon.ops(), (std::vector<std::string>{"status", "release"}));
  daemon.clear();
  underway_tick(underway, sv);
  EXPECT_EQ(daemon.ops(), std::vector<std::string>{"status"});
  EXPECT_EQ(events.named(kUnderwayEvent).size(), 4u);
}

TEST_F(UnderwayTick, TheWorkingCountFollowsRewrittenRecordsAndTheirFreshness) {
  // The cache hands out the same listing object while no record changed.
  auto listing = make_session_listing({session("s1", "working"), session("s2", "working", 80'000)});
  // Captured by reference, so assigning `listing` below replaces what the next pass gets.
  sv.sessions = [&] { return listing; };
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["working"], 2);
  // s2 starts 80,000 ms old and is now 89,999 ms old, the last millisecond at which it counts. The
  // listing object is unchanged, so a count kept per listing must still look at the age of its
  // records.
  clock.advance(std::chrono::milliseconds(9'999));
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["working"], 2);
  clock.advance(std::chrono::milliseconds(1));  // s2 is 90 s old
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["working"], 1);
  // The count follows the status as well as the age: this record is fresh, but "ended" is not
  // work, while "starting" below is.
  listing = make_session_listing({session("s1", "ended")});
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["working"], 0);
  listing = make_session_listing({session("s3", "starting")});
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["working"], 1);
}

// A card goes out on each pass, but the tray callback only follows a change in its own line; the
// counter tells the two apart.
TEST_F(UnderwayTick, TheTrayIsToldWhenItsLineReadsDifferentlyNotOnEveryPass) {
  int told = 0;
  underway.record->on_tray_line = [&] { ++told; };
  underway_tick(underway, sv);
  EXPECT_EQ(told, 1);  // the first card
  clock.advance(5s);
  underway_tick(underway, sv);
  EXPECT_EQ(told, 1);  // the same line again
  ASSERT_TRUE(set(R"({"enabled":true})"));
  EXPECT_EQ(told, 2);  // switched on: another title and the mark
  sessions = {session("s1", "working")};
  underway_tick(underway, sv);
  EXPECT_EQ(told, 3);  // a working agent: the detail names it
}

TEST_F(UnderwayTick, BatteryUnderTheFloorStopsUnderwayWithItsNotification) {
  sessions = {session("s1", "working")};
  ASSERT_TRUE(set(R"({"enabled":true})"));
  ASSERT_TRUE(daemon.held());
  daemon.clear();

  // One under the floor of 20 the settings start with, as the patch above left the floor alone.
  device.inner.set_battery({false, 19, false, std::nullopt});
  underway_tick(underway, sv);
  const ordered_json card = last_card();
  // The text names the floor, 20%, and not the reading of 19%.
  EXPECT_EQ(card["detail"],
            "Underway stopped at 20% battery. Turn on Underway to keep them working with the lid closed.");
  // The card of the very pass that stops Underway must already show it off, with no end time.
  EXPECT_EQ(card["settings"]["enabled"], false);
  EXPECT_EQ(card["until"], nullptr);
  ASSERT_EQ(notifier.sent().size(), 1u);
  EXPECT_EQ(notifier.sent()[0].title, "Underway stopped");
  EXPECT_EQ(notifier.sent()[0].body, "Battery below 20%: the computer sleeps as usual when the lid closes.");
  EXPECT_EQ(daemon.ops(), (std::vector<std::string>{"status", "release"}));  // no hold, the lease given back
  EXPECT_FALSE(underway.record->activity);
  // The stop is also written to the file. Were it kept in memory only, settings loaded later would
  // switch Underway on again with the old start time.
  auto saved = read_settings_file(*sv.settings_file);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->enabled);
  EXPECT_EQ(saved->enabled_at, std::nullopt);

  // The stop note shows once; the next pass sees Underway simply off.
  underway_tick(underway, sv);
  EXPECT_EQ(last_card()["detail"], "Turn on Underway to keep them working with the lid closed.");
  EXPECT_EQ(notifier.sent().size(), 1u);
}

TEST_F(UnderwayTick, AnOverlappingPassCannotUndoASwitchOn) {
  // On for nine hours with a limit of eight: a pass is about to stop it...
  {
    // Written straight into the record under its mutex, since the settings command would run a
    // pass and set the start time to now.
    std::lock_guard lock(underway.record->mutex);
    underway.record->settings.enabled = true;
    underway.record->settings.enabled_at = static_cast<std::int64_t>(clock.wall_ms()) - 9 * 3'600'000;
  }
  sessions = {session("s1", "working")};
  // ...while the user switches it off and on again, which starts a new limit.
  device.on_battery = [&] {
    ASSERT_TRUE(set(R"({"enabled":false})"));
    ASSERT_TRUE(set(R"({"enabled":true})"));
  };
  underway_tick(underway, sv);

  const Settings s = settings_snapshot(underway);
  EXPECT_TRUE(s.enabled);
  // The start time is that of the second switch-on, not the one nine hours back, so the full eight
  // hours begin again.
  EXPECT_EQ(s.enabled_at, static_cast<std::int64_t>(clock.wall_ms()));
  // The outer pass must notice that the settings changed under it and drop its stop completely: no
  // notification, no write to the file, and no card with Underway off.
  EXPECT_TRUE(notifier.sent().empty());
  EXPECT_TRUE(read_settings_file(*sv.settings_file)->enabled);
  // Looks at the stored card as well, because the outer pass ends last and could overwrite the
  // newer card with one built from its old facts.
  EXPECT_EQ(status_json(*underway_snapshot(underway))["settings"]["enabled"], true);
}

TEST_F(UnderwayTick, AnOutdatedHelperIsAskedToEndAtMostOnceAMinute) {
  daemon.set_version(2);
  // The clock does not move between these five passes, so only the first may send "exit".
  for (int i = 0; i < 5; ++i) underway_tick(underway, sv);
  auto exits = [&] {
    auto ops = daemon.ops();
    return std::count(ops.begin(), ops.end(), "exit");
  };
  EXPECT_EQ(exits(), 1);
  // The limit is strict: at exactly 60,000 ms the helper is left alone, and at 60,001 ms it is
  // asked again.
  clock.advance(60s);
  underway_tick(underway, sv);
  EXPECT_EQ(exits(), 1);
  clock.advance(1ms);
  underway_tick(underway, sv);
  EXPECT_EQ(exits(), 2);
}

TEST_F(UnderwayTick, HelperStatesFromTheServiceManager) {
  // `installer` chooses whether the installer path exists and `answering` whether the socket path
  // leads to the stub. `error` is the text expected on the card, none for null.
  struct Case {
    platform::ServiceStatus status;
    bool installer;
    bool answering;
    const char* helper;
    std::optional<std::string> error;
  };
  // Only the enabled status depends on the socket, and only "not found" on the installer: with one
  // present the helper can still be installed, so it reads "missing" and without an error. The
  // cases share one Underway object, so the fifth also shows that the error of the fourth is
  // cleared.
  const Case cases[] = {
      {platform::ServiceStatus::not_registered, true, true, "missing", std::nullopt},
      {platform::ServiceStatus::requires_approval, true, true, "approval", std::nullopt},
      {platform::ServiceStatus::enabled, true, true, "ready", std::nullopt},
      {platform::ServiceStatus::enabled, true, false, "unavailable", "The helper is installed but not answering"},
      {platform::ServiceStatus::not_found, true, true, "missing", std::nullopt},
      {platform::ServiceStatus::not_found, false, true, "unavailable", no_helper_message()},
  };
  for (const auto& c : cases) {
    service.set_status(c.status);
    sv.helper_installer = c.installer ? tmp.path() / "installer" : tmp.path() / "none";
    testing_support::write_file(tmp.path() / "installer", "#!/bin/sh\n");
    sv.helper_socket = c.answering ? tmp.path() / "helper.sock" : tmp.path() / "gone.sock";
    underway_tick(underway, sv);
    EXPECT_EQ(last_card()["helper"], c.helper);
    EXPECT_EQ(last_card()["helperError"], c.error ? ordered_json(*c.error) : ordered_json(nullptr));
  }
}

TEST(HelperKit, FoundInLibexecBesideTheProgramsFolderOnlyWhenWhole) {
  TempDir tmp;
  const fs::path libexec = tmp.path() / "libexec";
  // The unit is needed although HelperKit has no path for it, since the installer reads it from
  // its own folder.
  const std::vector<std::string> parts = {"korvane-helper-install", "korvane-helper", "korvane-helper.service"};
  for (const auto& p : parts) testing_support::write_file(libexec / p, "x");
  const HelperKit whole{libexec / "korvane-helper-install", libexec / "korvane-helper"};
  // The build tree (build/app/korvane) and an installed copy (Korvane/bin/korvane).
  EXPECT_EQ(helper_kit_of(tmp.path() / "app" / "korvane"), whole);
  EXPECT_EQ(helper_kit_of(tmp.path() / "bin" / "korvane"), whole);
  // One level deeper, the folder beside the program's is bin/libexec, which does not exist here.
  // The search does not climb further up.
  EXPECT_EQ(helper_kit_of(tmp.path() / "bin" / "deeper" / "korvane"), HelperKit{});
  for (const auto& p : parts) {
    // Each part is moved out and put back in turn, so each time exactly one is absent. Any gap
    // gives an empty kit, never one with a single path filled in.
    fs::rename(libexec / p, tmp.path() / p);
    EXPECT_EQ(helper_kit_of(tmp.path() / "bin" / "korvane"), HelperKit{}) << "without " << p;
    fs::rename(tmp.path() / p, libexec / p);
  }
}

TEST_F(UnderwayTick, PreviewShowsTheSampleCardAndTouchesNothing) {
  sv.preview = true;
  // Pairs of scenario and expected card mode. A name that is not known, such as "other", still
  // gets the "underway" sample.
  const std::pair<const char*, const char*> cases[] = {{"docked", "docked"},
                                                       {"standby", "standby"},
                                                       {"blocked", "blocked"},
                                                       {"warn", "underway"},
                                                       {"other", "underway"}};
  for (const auto& [scenario, mode] : cases) {
    sv.preview_scenario = scenario;
    underway_tick(underway, sv);
    EXPECT_EQ(last_card()["mode"], mode) << scenario;
  }
  // The sample's end time is counted from the clock, seven hours or 25,200,000 ms ahead, and not a
  // fixed moment.
  EXPECT_EQ(last_card()["until"], static_cast<std::int64_t>(clock.wall_ms()) + 7 * 3'600'000);
  // The command succeeds in preview, yet the checks below find no device read, no helper request
  // and no settings file.
  ASSERT_TRUE(set(R"({"enabled":true})"));
  EXPECT_TRUE(device.inner.calls.calls().empty());
  EXPECT_TRUE(daemon.ops().empty());
  EXPECT_FALSE(fs::exists(*sv.settings_file));
}

TEST_F(UnderwayTick, TransientApiErrorQueuesTheResumePromptOnce) {
  // The folder is named after the session's working folder with each slash turned into a dash:
  // "/work/p" becomes "-work-p".
  const fs::path transcript = sv.claude_dir / "projects" / "-work-p" / "s1.jsonl";
  const std::string error_at = "2027-01-15T07:58:00.000Z";  // two minutes before the clock
  clock.set_wall_ms(static_cast<std::uint64_t>(*parse_rfc3339_ms("2027-01-15T08:00:00.000Z")));
  // The error is not the last line: a meta system line follows it and must not hide it.
  testing_support::write_file(transcript,
                              "{\"type\":\"user\",\"message\":{\"content\":\"go\"}}\n"
                              "{\"type\":\"assistant\",\"uuid\":\"e1\",\"timestamp\":\"" +
                                  error_at +
                                  "\",\"isApiErrorMessage\":true,\"error\":\"server_error\",\"message\":{\"content\":[{"
                                  "\"type\":\"text\",\"text\":\"API Error\"}]}}\n"
                                  "{\"type\":\"system\",\"isMeta\":true}\n");
  // A queue with an item already waiting shows where the prompt goes: in front of it, so the agent
  // carries on before it gets new work.
  testing_support::write_file(sv.claude_dir / "korvane" / "queue" / "s1.json",
                              R"({"v":1,"paused":false,"items":[{"id":"q_old","text":"later","createdAt":1}]})");
  auto idle = session("s1", "idle");
  idle["name"] = "Fixer";
  sessions = {idle};
  {
    // The network state is set by hand, with the connection back for 10 s. That is too short to
    // resume, while the 15 s reached after the next step is enough.
    std::lock_guard lock(underway.net->mutex);
    underway.net->status.online = true;
    underway.net->status.online_since = clock.wall_ms() - 10'000;
  }
  underway_tick(underway, sv);  // back for only 10 s: not yet
  EXPECT_TRUE(events.named(kResumedEvent).empty());

  clock.advance(5s);
  sessions = {idle};
  underway_tick(underway, sv);
  // The same error is still last in the transcript, but it was handled by the pass before, so no
  // second prompt and no second event may follow.
  underway_tick(underway, sv);
  const json queue = json::parse(testing_support::read_file(sv.claude_dir / "korvane" / "queue" / "s1.json"));
  ASSERT_EQ(queue["items"].size(), 2u);
  EXPECT_EQ(queue["items"][0]["text"], kResumePrompt);
  EXPECT_EQ(queue["items"][1]["id"], "q_old");
  const auto resumed = events.named(kResumedEvent);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].payload_json, R"({"name":"Fixer","sessionId":"s1"})");
}

TEST(UnderwayResume, WhichErrorsResume) {
  struct Case {
    const char* name;
    std::string last_lines;
    std::int64_t error_age_ms;
    bool resumed;
  };
  // Builds an error line. `extra` is raw JSON placed after the error flag, and "TS" is replaced by
  // a real time for each case. The text comes after a tool_use block, so the reader must look past
  // the first block.
  auto error = [](const char* extra, const char* text) {
    return std::string("{\"type\":\"assistant\",\"uuid\":\"e1\",\"timestamp\":\"TS\",\"isApiErrorMessage\":true") +
           extra + ",\"message\":{\"content\":[{\"type\":\"tool_use\"},{\"type\":\"text\",\"text\":\"" + text +
           "\"}]}}\n";
  };
  // Without an error kind the text decides. "rate_limit" rules a resume out even when the text
  // alone would allow it. A later user message means that someone already went on, unless it
  // belongs to a sidechain. The age limit includes its end: 21,600,000 ms is six hours and still
  // resumes, one millisecond more does not.
  const Case cases[] = {
      {"timed out without error kind", error("", "Request timed out."), 120'000, true},
      {"overloaded", error("", "Overloaded"), 120'000, true},
      {"rate limit never", error(",\"error\":\"rate_limit\"", "Connection error"), 120'000, false},
      {"not transient", error(",\"error\":\"unknown\"", "Bad things"), 120'000, false},
      {"a user message after it", error("", "Connection error") + "{\"type\":\"user\"}\n", 120'000, false},
      {"a sidechain user message after it",
       error("", "Connection error") + "{\"type\":\"user\",\"isSidechain\":true}\n", 120'000, true},
      {"six hours and 1 ms old", error("", "Connection error"), 21'600'001, false},
      {"exactly six hours old", error("", "Connection error"), 21'600'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder and, below, its own Underway object. All use the id "e1", which
    // a shared object would take as already handled.
    TempDir tmp;
    const std::uint64_t now = 1'800'000'000'000;
    std::string lines = c.last_lines;
    auto pos = lines.find("TS");
    // An RFC 3339 time `error_age_ms` before now, in UTC.
    const std::int64_t at = static_cast<std::int64_t>(now) - c.error_age_ms;
    const std::time_t secs = at / 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    // The milliseconds matter: the two six-hour cases differ by one. The older error is written as
    // 01:59:59.999Z, the other as 02:00:00.000Z, with now at 08:00.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(at % 1000));
    lines.replace(pos, 2, buf);
    // The first line is not JSON and must be skipped without spoiling the lines after it.
    testing_support::write_file(tmp.path() / "projects" / "-p" / "s1.jsonl", "partial line\n" + lines);
    Underway underway;
    NetStatus net;
    // Back for 20 s, long enough that the wait after reconnecting does not decide any case.
    net.online_since = now - 20'000;
    const json rec = {{"sessionId", "s1"}, {"cwd", "/p"}, {"status", "idle"}, {"updatedAt", now - 1000}};
    const auto got = resume_interrupted(underway, *make_session_listing({rec}), net, now, tmp.path());
    EXPECT_EQ(got.size(), c.resumed ? 1u : 0u);
  }
}

TEST(UnderwayResume, AtMostThreeAnHourAndNotAfterAPausedQueue) {
  TempDir tmp;
  Underway underway;
  std::uint64_t now = 1'800'000'000'000;
  NetStatus net;
  net.online_since = now - 20'000;
  const fs::path transcript = tmp.path() / "projects" / "-p" / "s1.jsonl";
  // Each number gives another id, so every call counts as a new error and only the hourly limit
  // can refuse it.
  auto write_error = [&](int n) {
    testing_support::write_file(transcript, "{\"type\":\"assistant\",\"uuid\":\"e" + std::to_string(n) +
                                                "\",\"timestamp\":\"2027-01-15T08:00:00Z\",\"isApiErrorMessage\":true,"
                                                "\"error\":\"server_error\"}\n");
  };
  // One minute after the errors' time, well inside their age limit. It stays fixed from here on,
  // so all attempts fall within the same hour.
  now = static_cast<std::uint64_t>(*parse_rfc3339_ms("2027-01-15T08:01:00Z"));
  net.online_since = now - 20'000;
  auto pass = [&] {
    const json rec = {{"sessionId", "s1"}, {"cwd", "/p"}, {"status", "idle"}, {"updatedAt", now - 1000}};
    return resume_interrupted(underway, *make_session_listing({rec}), net, now, tmp.path()).size();
  };
  for (int i = 1; i <= 3; ++i) {
    write_error(i);
    EXPECT_EQ(pass(), 1u) << i;
  }
  write_error(4);
  // The error is new and otherwise fit to resume; it is refused because three attempts in this
  // hour came before it.
  EXPECT_EQ(pass(), 0u);

  // A paused queue refuses; the error is not tried again once the queue runs.
  TempDir other;
  // A new object, as the one above has used up its three attempts and would refuse for that reason
  // instead.
  Underway fresh;
  testing_support::write_file(other.path() / "projects" / "-p" / "s1.jsonl",
                              "{\"type\":\"assistant\",\"uuid\":\"e9\",\"timestamp\":\"2027-01-15T08:00:00Z\","
                              "\"isApiErrorMessage\":true,\"error\":\"server_error\"}\n");
  const fs::path queue = other.path() / "korvane" / "queue" / "s1.json";
  testing_support::write_file(queue, R"({"v":1,"paused":true,"items":[]})");
  const json rec = {{"sessionId", "s1"}, {"cwd", "/p"}, {"status", "idle"}, {"updatedAt", now - 1000}};
  EXPECT_TRUE(resume_interrupted(fresh, *make_session_listing({rec}), net, now, other.path()).empty());
  testing_support::write_file(queue, R"({"v":1,"paused":false,"items":[]})");
  EXPECT_TRUE(resume_interrupted(fresh, *make_session_listing({rec}), net, now, other.path()).empty());
}

TEST(UnderwayResume, ReadsATranscriptAgainOnceItChanged) {
  // The pass keeps what an unchanged transcript said; each rewrite below must be seen.
  TempDir tmp;
  Underway underway;
  const std::uint64_t now = static_cast<std::uint64_t>(*parse_rfc3339_ms("2027-01-15T08:01:00Z"));
  NetStatus net;
  net.online_since = now - 20'000;
  const fs::path transcript = tmp.path() / "projects" / "-p" / "s1.jsonl";
  auto error = [](const char* uuid) {
    return std::string("{\"type\":\"assistant\",\"uuid\":\"") + uuid +
           "\",\"timestamp\":\"2027-01-15T08:00:00Z\",\"isApiErrorMessage\":true,\"error\":\"server_error\"}\n";
  };
  struct Step {
    const char* name;
    std::optional<std::string> text;  // none: the transcript is removed
    bool settle;                      // its time put an hour back, as a file left alone
    std::size_t resumed;
  };
  // The ids are all two characters long, so "e2" leaves the file size as it was and the change
  // shows only in the file's time. The resumes add up to three (e1, e2 and e4), which just fits
  // the hourly limit; another resuming step would be refused for that reason.
  const Step steps[] = {
      {"an error, left alone", error("e1"), true, 1},
      {"unchanged", std::nullopt, false, 0},
      {"rewritten with another error of the same size", error("e2"), false, 1},
      {"a user message after it", error("e3") + "{\"type\":\"user\"}\n", false, 0},
      {"the user message gone again, the error new", error("e4"), true, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A step without text leaves the transcript as the step before wrote it; the file is removed
    // only after the loop.
    if (step.text) testing_support::write_file(transcript, *step.text);
    // Uses the file system's real clock, not the test's `now`, because the writes themselves are
    // stamped with real time.
    if (step.settle) fs::last_write_time(transcript, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const json rec = {{"sessionId", "s1"}, {"cwd", "/p"}, {"status", "idle"}, {"updatedAt", now - 1000}};
    EXPECT_EQ(resume_interrupted(underway, *make_session_listing({rec}), net, now, tmp.path()).size(), step.resumed);
  }
  fs::remove(transcript);
  const json rec = {{"sessionId", "s1"}, {"cwd", "/p"}, {"status", "idle"}, {"updatedAt", now - 1000}};
  EXPECT_TRUE(resume_interrupted(underway, *make_session_listing({rec}), net, now, tmp.path()).empty());
  // What was kept about a transcript goes with the file, so the map does not fill up with entries
  // for transcripts that are gone.
  EXPECT_TRUE(underway.record->tails.empty());
}

// A repeating item whose local "H:MM" is that of `at`.
json schedule_item(std::int64_t at_ms) {
  const time_t t = static_cast<time_t>(at_ms / 1000);
  tm local{};
  // Schedule times are local, so the text is made in the machine's own time zone and the tests
  // hold in any zone.
  localtime_r(&t, &local);
  char hm[8];
  // The hour has no leading zero, as in "8:05". The longest text, such as "23:59", takes six of
  // the eight bytes with its end mark.
  std::snprintf(hm, sizeof hm, "%d:%02d", local.tm_hour, local.tm_min);
  // Created three hours before the due time. The uses below are due at most two hours ahead, so
  // the item always existed before `now`.
  return json{{"id", "a"},
              {"text", "x"},
              {"createdAt", at_ms - 3 * 3'600'000},
              {"after", {{"kind", "schedule"}, {"time", hm}}}};
}

TEST(UnderwayQueue, TheRunningAppReadsScheduleTriggersWithTheSchedulersRule) {
  platform::FakePlatform fake;
  App app{.platform = fake.platform()};
  const UnderwayServices sv = underway_services(app);
  ASSERT_TRUE(sv.due_at);
  const std::int64_t now = 1'800'000'000'000;
  // An "H:MM" has no seconds, so the due time is the start of that minute. Here `now` falls on a
  // full minute and the result is 1,800,001,800,000, exactly 30 minutes later.
  EXPECT_EQ(sv.due_at(schedule_item(now + 30 * 60'000), {}), now + 30 * 60'000 - (now + 30 * 60'000) % 60'000);
}

TEST(UnderwayQueue, WhichItemsCountAsWorkSoon) {
  const std::int64_t now = 1'800'000'000'000;
  // `live` puts the queue's session in the list of live ones, and `sent` is the log of what
  // already went out.
  struct Case {
    const char* name;
    json item;
    json sent;
    bool live;
    bool paused_queue;
    bool want;
  };
  const json unsent = json::array();
  // A run request counts until a send at or after it: asked at now - 10, it is open after a send
  // at now - 20 and done after one at now - 5. Timed items need no live session, only a due time
  // within the hour, so 59 minutes counts and 61 does not. An item without a trigger needs a live
  // session and no earlier send. A schedule repeats, so a send a minute ago does not use up its
  // next time.
  const Case cases[] = {
      {"runNowAt newer than its last send",
       {{"id", "a"}, {"text", "x"}, {"runNowAt", now - 10}},
       json::array({{{"id", "a"}, {"at", now - 20}}}),
       false,
       false,
       true},
      {"runNowAt already sent",
       {{"id", "a"}, {"text", "x"}, {"runNowAt", now - 10}},
       json::array({{{"id", "a"}, {"at", now - 5}}}),
       false,
       false,
       false},
      {"time in 59 min",
       {{"id", "a"}, {"text", "x"}, {"after", {{"kind", "time"}, {"at", now + 59 * 60'000}}}},
       unsent,
       false,
       false,
       true},
      {"time in 61 min",
       {{"id", "a"}, {"text", "x"}, {"after", {{"kind", "time"}, {"at", now + 61 * 60'000}}}},
       unsent,
       false,
       false,
       false},
      {"session-idle never",
       {{"id", "a"}, {"text", "x"}, {"after", {{"kind", "session-idle"}}}},
       unsent,
       true,
       false,
       false},
      {"no trigger, live and unsent", {{"id", "a"}, {"text", "x"}}, unsent, true, false, true},
      {"no trigger, not live", {{"id", "a"}, {"text", "x"}}, unsent, false, false, false},
      {"no trigger, already sent",
       {{"id", "a"}, {"text", "x"}},
       json::array({{{"id", "a"}, {"at", 1}}}),
       true,
       false,
       false},
      {"blank text", {{"id", "a"}, {"text", " \n "}}, unsent, true, false, false},
      {"paused item", {{"id", "a"}, {"text", "x"}, {"paused", true}}, unsent, true, false, false},
      {"paused queue", {{"id", "a"}, {"text", "x"}}, unsent, true, true, false},
      {"schedule next due in 30 min", schedule_item(now + 30 * 60'000), unsent, false, false, true},
      {"schedule next due in 2 h", schedule_item(now + 120 * 60'000), unsent, false, false, false},
      {"schedule already run today, next due in 30 min", schedule_item(now + 30 * 60'000),
       json::array({{{"id", "a"}, {"at", now - 60'000}}}), false, false, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    testing_support::write_file(tmp.path() / "s1.json",
                                dump_compact(json{{"paused", c.paused_queue}, {"items", json::array({c.item})}}));
    // The send log sits beside the queue under the same session id, and its entries match items by
    // "id".
    testing_support::write_file(tmp.path() / "s1.sent.json", dump_compact(json{{"sent", c.sent}}));
    std::vector<std::string> live;
    // The id is the queue file's name without its ending; that is how a queue is matched to its
    // session.
    if (c.live) live.push_back("s1");
    EXPECT_EQ(queue_has_work(tmp.path(), live, now, scheduler_due_at()), c.want) << c.name;
  }
}

template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  // Success gives an empty text, so comparing with an expected message also fails when the call
  // unexpectedly succeeds.
  return r ? "" : r.error();
}

TEST(HelperClient, RepliesAndFailures) {
  TempDir tmp;
  HelperDaemonStub daemon(tmp.path() / "h.sock");
  // Makes one reply over 9,000 bytes long, which must be read to its end before it is parsed.
  const std::string big = std::string(9000, 'x');
  struct Case {
    std::string reply;
    std::optional<std::string> error;
  };
  // Spaces around the reply are ignored. A refusal passes on its own "error" text; one without it,
  // or a reply that is not an object, gives the general "helper error". Bytes that are not UTF-8
  // are reported as such before any parsing.
  const Case cases[] = {
      {R"({"ok":true,"pad":")" + big + "\"}\n", std::nullopt},
      {R"({"ok":true})", std::nullopt},  // no line feed: the stream's end ends the reply
      {"  {\"error\":\"not allowed\",\"ok\":false}  \n", "not allowed"},
      {R"({"ok":false})"
       "\n",
       "helper error"},
      {"[1]\n", "helper error"},
      {"\xff\n", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    daemon.set_raw_reply(c.reply);
    auto got = helper_request(json{{"op", "status"}}, tmp.path() / "h.sock");
    if (c.error) {
      EXPECT_EQ(error_of(got), *c.error);
    } else {
      EXPECT_TRUE(got) << error_of(got);
    }
  }
  // With no socket at the path, the system's own error comes back as text instead of a reply.
  EXPECT_EQ(error_of(helper_request(json{{"op", "status"}}, tmp.path() / "none.sock")),
            "No such file or directory (os error 2)");
}

TEST_F(UnderwayTick, StateTicksOnceWhenNoCardIsStoredAndABadPatchChangesNothing) {
  // Asking for the state stores a card when there is none, by running one pass; the event count
  // shows that pass and that the second call adds none.
  EXPECT_EQ(underway_state(underway, sv)["mode"], "docked");
  EXPECT_EQ(events.named(kUnderwayEvent).size(), 1u);
  underway_state(underway, sv);  // a stored card: no further pass
  EXPECT_EQ(events.named(kUnderwayEvent).size(), 1u);

  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the parser's wording after it open.
  EXPECT_EQ(error_of(set(R"({"enabled":true,"batteryFloor":256})"))
                .rfind("invalid args `patch` for command `underway_settings`: ", 0),
            0u);
  // One bad value refuses the whole patch: "enabled" was valid, yet it is not applied, nothing is
  // saved and no pass runs.
  EXPECT_FALSE(settings_snapshot(underway).enabled);
  EXPECT_FALSE(fs::exists(*sv.settings_file));
  EXPECT_EQ(events.named(kUnderwayEvent).size(), 1u);

  // An empty patch still saves, passes and answers the card.
  auto card = set("{}");
  ASSERT_TRUE(card);
  EXPECT_EQ((*card)["settings"], settings_json(Settings{}));
  EXPECT_TRUE(fs::exists(*sv.settings_file));
}

TEST_F(UnderwayTick, HelperCommandActions) {
  service.set_status(platform::ServiceStatus::not_registered);
  // The status the fake takes on once "register" succeeds. Waiting for approval makes the install
  // command open the system settings for the user.
  service.set_status_after_register(platform::ServiceStatus::requires_approval);
  auto installed = underway_helper(underway, sv, "install");
  ASSERT_TRUE(installed);
  EXPECT_EQ((*installed)["helper"], "approval");
  EXPECT_TRUE(service.calls.called("open_settings"));

  service.set_status(platform::ServiceStatus::not_registered);
  service.set_status_after_register(platform::ServiceStatus::not_registered);
  // The registration fails and the status stays unregistered, so the service's own message must
  // reach the caller.
  service.calls.fail_once("register", "Not authorized");
  EXPECT_EQ(error_of(underway_helper(underway, sv, "install")), "Not authorized");

  // Uninstalling while the helper holds gives the hold back first.
  service.set_status(platform::ServiceStatus::enabled);
  sessions = {session("s1", "working")};
  ASSERT_TRUE(set(R"({"enabled":true})"));
  // Needed because a release is sent only when the last pass saw the helper holding; the pass
  // inside the command above merely asked for the hold.
  underway_tick(underway, sv);  // the pass that sees the helper holding
  ASSERT_TRUE(daemon.held());
  service.calls.clear();
  ASSERT_TRUE(underway_helper(underway, sv, "uninstall"));
  EXPECT_FALSE(daemon.held());
  EXPECT_TRUE(service.calls.called("unregister"));

  // Action names must match exactly, capitals included, and an empty one is refused like any
  // unknown name.
  for (const char* bad : {"Install", ""}) EXPECT_EQ(error_of(underway_helper(underway, sv, bad)), "unknown action");
  sv.preview = true;
  service.calls.clear();
  EXPECT_TRUE(underway_helper(underway, sv, "uninstall"));
  EXPECT_FALSE(service.calls.called("unregister"));
}

TEST_F(UnderwayTick, BackupStoresTheNewSecretBeforeGivingUpTheOld) {
  ASSERT_TRUE(secrets.set(kBackupService, "Old", "pw-old"));
  {
    // Puts the old network in place without the command, which would run its own checks and store
    // calls first.
    std::lock_guard lock(underway.record->mutex);
    underway.record->settings.backup_ssid = "Old";
  }
  using Items = std::map<std::pair<std::string, std::string>, std::string>;

  // The store refuses: nothing changes, the old password stays.
  secrets.calls.fail_once("set", "The keyring is locked");
  EXPECT_EQ(error_of(underway_backup(underway, sv, "New", "pw-new")), "The keyring is locked");
  EXPECT_EQ(settings_snapshot(underway).backup_ssid, "Old");
  EXPECT_EQ(secrets.items(), (Items{{{kBackupService, "Old"}, "pw-old"}}));

  // No password for a network without one: refused, and the old item is kept.
  for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(error_of(underway_backup(underway, sv, "New", none)),
              "Enter the network's password (on the iPhone: Settings \u2192 Personal Hotspot \u2192 Wi-Fi Password).");
    EXPECT_EQ(secrets.items().size(), 1u);
  }

  ASSERT_TRUE(underway_backup(underway, sv, "New", "pw-new"));
  EXPECT_EQ(settings_snapshot(underway).backup_ssid, "New");
  EXPECT_EQ(read_settings_file(*sv.settings_file)->backup_ssid, "New");
  EXPECT_EQ(secrets.items(), (Items{{{kBackupService, "New"}, "pw-new"}}));
  // The stored items show only the end result; the log of calls shows that the new secret was set
  // before the old one was removed.
  const auto calls = secrets.calls.calls();
  const auto set_at = std::find(calls.begin(), calls.end(), "set Korvane backup network New");
  const auto remove_at = std::find(calls.begin(), calls.end(), "remove Korvane backup network Old");
  EXPECT_LT(set_at, remove_at);

  // The same network again without a password keeps its item.
  ASSERT_TRUE(underway_backup(underway, sv, " New ", std::nullopt));
  EXPECT_EQ(secrets.items(), (Items{{{kBackupService, "New"}, "pw-new"}}));

  // An empty name removes the network and its item.
  ASSERT_TRUE(underway_backup(underway, sv, "", std::nullopt));
  EXPECT_EQ(settings_snapshot(underway).backup_ssid, std::nullopt);
  EXPECT_TRUE(secrets.items().empty());
}

TEST_F(UnderwayTick, BackupTakesTheRememberedSpellingAndPreviewLeavesItemsAlone) {
  // The remembered networks belong to a device, so the Wi-Fi port must be found in this list
  // before they can be read.
  network.set_ports({{"Ethernet", "eth0"}, {"Wi-Fi", "wlan0"}});
  network.set_preferred("wlan0", {"Office", "Ann\u2019s iPhone"});
  // Spaces, capitals and the straight apostrophe all differ from the remembered name, yet it
  // matches. The remembered spelling is then used for both the setting and the secret's key, so a
  // later join finds its password under the same name.
  ASSERT_TRUE(underway_backup(underway, sv, "  ANN'S IPHONE ", "secret"));
  EXPECT_EQ(settings_snapshot(underway).backup_ssid, "Ann\u2019s iPhone");
  EXPECT_TRUE(secrets.items().count({kBackupService, "Ann\u2019s iPhone"}));
  EXPECT_EQ(underway_networks(sv), ordered_json({"Office", "Ann\u2019s iPhone"}));

  sv.preview = true;
  secrets.calls.clear();
  // Without a password this would be refused outside preview; here it succeeds and the secret
  // store gets no call.
  ASSERT_TRUE(underway_backup(underway, sv, "Sample", std::nullopt));
  EXPECT_TRUE(secrets.calls.calls().empty());
  EXPECT_TRUE(secrets.items().count({kBackupService, "Ann\u2019s iPhone"}));
  EXPECT_EQ(underway_networks(sv), ordered_json({kSampleHotspotName, "Office"}));
}

TEST_F(UnderwayTick, JoinNowReportsItsOutcomeWithoutThePassword) {
  EXPECT_EQ(error_of(underway_join(underway, sv)), "No backup network set up");
  {
    std::lock_guard lock(underway.record->mutex);
    underway.record->settings.backup_ssid = "Hotspot";
  }
  // A join returns before its outcome is known, so this polls the shared status until it is set
  // and no longer "joining". It sleeps without the lock, which leaves the joining side free to
  // write. It has no time limit: an outcome that never comes hangs the test.
  auto attempt = [&] {
    for (;;) {
      {
        std::lock_guard lock(underway.net->mutex);
        auto a = underway.net->status.backup_attempt;
        if (a && *a != "joining") return *a;
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  // Cleared before each new join, so that `attempt` cannot pick up the outcome of the one before.
  auto set_attempt = [&](std::optional<std::string> a) {
    std::lock_guard lock(underway.net->mutex);
    underway.net->status.backup_attempt = std::move(a);
  };

  // Success here means only that the attempt was started; even without any Wi-Fi the reason
  // arrives through the status.
  ASSERT_TRUE(underway_join(underway, sv));
  EXPECT_EQ(attempt(), "This computer has no Wi-Fi");

  {
    std::lock_guard lock(underway.net->mutex);
    underway.net->ports = {{"Wi-Fi", "wlan0"}};
  }
  set_attempt(std::nullopt);
  ASSERT_TRUE(underway_join(underway, sv));
  EXPECT_EQ(attempt(), "Save the network's password first (Backup network \u2192 Change).");
  // Without a stored password the attempt ends before the network is asked to join.
  EXPECT_TRUE(network.joins().empty());

  ASSERT_TRUE(secrets.set(kBackupService, "Hotspot", "hunter22"));
  // An out-of-range network gets advice that names it instead of the raw error. Other errors show
  // their own text, unless it is empty or contains the password: then the general "Could not join"
  // takes its place, so the password cannot reach the card.
  const std::pair<std::expected<void, platform::WifiJoinError>, std::string> cases[] = {
      {{}, "joined"},
      {std::unexpected(platform::WifiJoinError{platform::WifiJoinError::Kind::out_of_range, "No network"}),
       "Hotspot is not in range. On the iPhone, open Personal Hotspot and turn on Allow Others to Join."},
      {std::unexpected(platform::WifiJoinError{platform::WifiJoinError::Kind::other, "Secrets were required"}),
       "Secrets were required"},
      {std::unexpected(platform::WifiJoinError{platform::WifiJoinError::Kind::other, ""}), "Could not join"},
      {std::unexpected(platform::WifiJoinError{platform::WifiJoinError::Kind::other, "bad psk hunter22"}),
       "Could not join"},
  };
  for (const auto& [result, want] : cases) {
    network.set_join_result(result);
    set_attempt(std::nullopt);
    ASSERT_TRUE(underway_join(underway, sv));
    EXPECT_EQ(attempt(), want);
  }
  EXPECT_EQ(network.joins().back().password, "hunter22");
  // The join did receive the password, as the line above shows, but no line in the log of network
  // calls may contain it.
  for (const auto& line : network.calls.calls()) EXPECT_EQ(line.find("hunter22"), std::string::npos);
}

}  // namespace
}  // namespace korvane
