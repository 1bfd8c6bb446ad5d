// The dispatch: which names it takes, where each command runs, how arguments
// reach the body, and that every call is answered exactly once.
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "agents/pty.h"
#include "commands/records.h"
#include "commands/registry.h"
#include "services/star.h"
#include "services/updater.h"
#include "supervision/handoff.h"
#include "transcripts/measure.h"
#include "transcripts/transcript.h"
#include "underway/underway.h"
#include "windows/tray.h"

namespace korvane {
namespace {

// A valid JSON value for each argument type; the echo body below turns the read
// value back into exactly this JSON.
json valid_value(ArgType type) {
  switch (type) {
    case ArgType::kText:
    case ArgType::kOptText:
      return "x";
    case ArgType::kTextList:
      return json::array({"a", "b"});
    case ArgType::kU16:
      return 80;
    case ArgType::kU32:
      return 7;
    case ArgType::kU64:
      return 30;
    case ArgType::kUsize:
      return 3;
    case ArgType::kOptU64:
      return 5;
    case ArgType::kOptF64:
      return 1.5;
    case ArgType::kJson:
      // The inner braces hold numbers, so they make the array [1,2]; the outer pair starts with a
      // string, so the whole is the object {"any":[1,2]}.
      return {{"any", {1, 2}}};
    case ArgType::kMenuSpecList:
      return json::array(
          {{{"id", "a"}, {"text", "A"}, {"enabled", true}, {"accelerator", "Ctrl+A"}}, {{"separator", true}}});
    case ArgType::kSettingsPatch:
      return {{"enabled", true}};
    case ArgType::kEvent:
      return {{"kind", "turn"}};
    case ArgType::kOptStartFrom:
      return {{"kind", "pr"}, {"value", "12"}};
    case ArgType::kOptNamePairs:
      // Spelled with json::array because plain braces around a single pair of strings would build
      // the object {"A":"1"} instead of a list of pairs.
      return json::array({json::array({"A", "1"})});
  }
  return nullptr;
}

// Fills in every declared key, optional ones too, so a body that echoes its arguments must give
// back this same object. A command without arguments gets {}.
json valid_payload(const CommandSpec& cmd) {
  json payload = json::object();
  for (const ArgSpec& a : cmd.args) payload[std::string(a.key)] = valid_value(a.type);
  return payload;
}

// Reads every argument through the typed accessor of its declared type.
json echo_arg(const CommandCall& call, std::string_view i, ArgType type) {
  // An empty optional becomes JSON null, so an argument that was left out and one sent as null
  // echo alike.
  auto or_null = [](const auto& value) { return value ? json(*value) : json(nullptr); };
  switch (type) {
    case ArgType::kText:
      return call.text(i);
    case ArgType::kOptText:
      return or_null(call.opt_text(i));
    case ArgType::kTextList:
      return call.text_list(i);
    case ArgType::kU16:
      return call.u16(i);
    case ArgType::kU32:
      return call.u32(i);
    case ArgType::kU64:
      return call.u64(i);
    case ArgType::kUsize:
      return call.usize(i);
    case ArgType::kOptU64:
      return or_null(call.opt_u64(i));
    case ArgType::kOptF64:
      return or_null(call.opt_f64(i));
    case ArgType::kJson:
    case ArgType::kSettingsPatch:
    case ArgType::kEvent:
      return call.json(i);
    case ArgType::kMenuSpecList: {
      json items = json::array();
      for (const MenuSpec& m : call.menu_specs(i)) {
        // Just the fields that are set are written back. The separator item of valid_value
        // therefore returns as {"separator":true}, without nulls for its other fields, and still
        // equals what was sent.
        json item = json::object();
        if (m.id) item["id"] = *m.id;
        if (m.text) item["text"] = *m.text;
        if (m.enabled) item["enabled"] = *m.enabled;
        if (m.accelerator) item["accelerator"] = *m.accelerator;
        if (m.separator) item["separator"] = *m.separator;
        items.push_back(item);
      }
      return items;
    }
    case ArgType::kOptStartFrom: {
      auto from = call.opt_start_from(i);
      if (!from) return nullptr;
      return {{"kind", start_from_kind_name(from->kind)}, {"value", from->value}};
    }
    case ArgType::kOptNamePairs: {
      auto pairs = call.opt_name_pairs(i);
      if (!pairs) return nullptr;
      json list = json::array();
      // The list is already an array, so the braces append the two-item array ["A","1"]. On an
      // object, the same call would add a member named A.
      for (const auto& [name, value] : *pairs) list.push_back({name, value});
      return list;
    }
  }
  return nullptr;
}

// Every declared command with the body `body_of` gives it (none: no body). The
// planted bodies answer their own records, so no result is declared.
CommandRegistry registry_with(const std::function<Body(const CommandSpec&)>& body_of) {
  // Works on a copy of the table, so planting bodies here leaves the shared declarations as they
  // are for the other tests.
  std::vector<CommandSpec> declared(command_table().begin(), command_table().end());
  for (CommandSpec& cmd : declared) {
    cmd.body = body_of(cmd);
    // run_and_reply looks at raw_body before body, so one left over from the table would run in
    // place of the planted body.
    cmd.raw_body = {};
    cmd.result = {};
  }
  return CommandRegistry(std::move(declared));
}

// A registry whose every body answers {command, window, args} and counts its runs.
struct EchoBodies {
  // Must stay above the registry, whose initializer copies this pointer into the bodies. Sharing
  // the counter lets bodies on worker threads and the test thread use the same count, and it is
  // atomic for that reason.
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  CommandRegistry registry = registry_with([runs = runs](const CommandSpec& cmd) -> Body {
    // Copies the argument list into the body, since the declaration is passed by reference and the
    // body runs long after this function has returned.
    return [args = cmd.args, runs](CommandCall& call) -> CommandResult {
      ++*runs;
      json read = json::object();
      for (const ArgSpec& arg : args) read[std::string(arg.key)] = echo_arg(call, arg.key, arg.type);
      return json{{"command", call.command()}, {"window", call.window()}, {"args", read}};
    };
  });
};

// What one reply delivered, and the thread it was delivered on. The thread is how the tests tell
// an inline run from one on a worker.
struct Answer {
  CommandResult result;
  std::thread::id thread;
};

// One invocation with a reply handle that records every use.
struct Call {
  // The reply closure shares the promise and the counter, so a Call may be moved, as when a vector
  // of them grows, while its answer is still under way on a worker.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::shared_ptr<std::atomic<int>> replies = std::make_shared<std::atomic<int>>(0);
  std::future<Answer> future = promise->get_future();

  Invocation invocation(std::string name, json payload, std::string window = "main") {
    Invocation inv;
    inv.command = std::move(name);
    inv.payload = std::move(payload);
    inv.window_label = std::move(window);
    inv.reply = [promise = promise, replies = replies](CommandResult result) {
      // Setting a promise twice throws, so just the first reply sets it, while later ones still
      // raise the count. The count goes up before the value is set, so a test that has waited sees
      // at least 1.
      if (++*replies == 1) promise->set_value(Answer{std::move(result), std::this_thread::get_id()});
    };
    return inv;
  }
  // A wait of zero seconds merely asks whether the answer is there, so a test can check that a
  // reply came before the dispatch returned.
  bool answered() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // Blocks until the reply comes, and may be called once: get() leaves the future without a value
  // to read.
  Answer wait() { return future.get(); }
};

// Registers one instance of each state that the command declarations name. Without them
// prepare_call would answer "state not managed" and the echo body would not be reached.
void manage_all(App& app) {
  app.states.manage(std::make_shared<Ptys>());
  app.states.manage(std::make_shared<Handoffs>());
  app.states.manage(std::make_shared<History>());
  app.states.manage(std::make_shared<Transcripts>());
  app.states.manage(std::make_shared<Underway>());
  app.states.manage(std::make_shared<Pending>());
  app.states.manage(std::make_shared<Tray>());
  app.states.manage(std::make_shared<Updater>(UpdaterConfig{}, std::make_shared<Pending>(), nullptr, nullptr));
  app.states.manage(std::make_shared<Star>(StarOptions{}));
  app.states.manage(std::make_shared<WindowState>());
}

class Dispatch : public ::testing::Test {
 protected:
  // Setting the runtime is what sends asynchronous commands to workers; with a null pointer
  // dispatch_command would run them inline.
  Dispatch() {
    app.runtime = &runtime;
    manage_all(app);
  }

  // Dispatches with the echo bodies and waits for the answer.
  CommandResult run(std::string name, json payload) {
    // The name must be a declared one: a refused call gets no reply, and the wait below would not
    // end.
    Call call;
    EXPECT_TRUE(dispatch_command(app, call.invocation(std::move(name), std::move(payload)), echo.registry));
    return call.wait().result;
  }

  // The runtime is declared last so that it finishes its tasks before the
  // application they use goes away.
  App app;
  EchoBodies echo;
  Runtime runtime{2};
};

// Sends valid arguments to each declared command and compares the echo with the payload. The
// window label is float-1 rather than the default main, so a label lost on the way would show.
TEST_F(Dispatch, EveryCommandRunsWithValidArgumentsWhereItShould) {
  for (const CommandSpec& cmd : command_table()) {
    SCOPED_TRACE(std::string(cmd.name));
    json payload = valid_payload(cmd);
    Call call;
    ASSERT_TRUE(dispatch_command(app, call.invocation(std::string(cmd.name), payload, "float-1"), echo.registry));
    // Asked before the wait below, which would hide a reply that came late.
    if (cmd.run == Run::kSync) {
      EXPECT_TRUE(call.answered()) << "a synchronous command replies before returning";
    }
    Answer answer = call.wait();
    ASSERT_TRUE(answer.result.has_value()) << answer.result.error();
    EXPECT_EQ(*answer.result, (json{{"command", cmd.name}, {"window", "float-1"}, {"args", payload}}));
    if (cmd.run == Run::kSync) {
      EXPECT_EQ(answer.thread, std::this_thread::get_id());
    } else {
      // The test thread is blocked in wait() and is no worker, so a matching id would mean that
      // the command ran inline.
      EXPECT_NE(answer.thread, std::this_thread::get_id());
    }
  }
}

// Builds two payloads per command, one without the optional keys and one with them set to null.
// Both must reach the body as null while the required arguments keep their values.
TEST_F(Dispatch, OptionalArgumentsMayBeMissingOrNull) {
  for (const CommandSpec& cmd : command_table()) {
    json missing = valid_payload(cmd);
    json nulls = missing;
    json expected = missing;
    bool any = false;
    for (const ArgSpec& a : cmd.args) {
      if (!is_optional(a.type)) continue;
      any = true;
      missing.erase(std::string(a.key));
      nulls[std::string(a.key)] = nullptr;
      expected[std::string(a.key)] = nullptr;
    }
    // Without an optional argument both payloads would equal the valid one, which the test above
    // already sends.
    if (!any) continue;
    SCOPED_TRACE(std::string(cmd.name));
    for (const json& payload : {missing, nulls}) {
      auto result = run(std::string(cmd.name), payload);
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ((*result)["args"], expected);
    }
  }
}

// Tries near misses of the declared names, to show that the lookup is exact in case, length and
// spacing, and that a refusal neither answers nor uses up the invocation.
TEST_F(Dispatch, OtherNamesAreNotFound) {
  std::vector<std::string> names = {"Load_snapshot", "load_snapshot ", "plugin_change", "", "x"};
  // Every command with one character changed, dropped or added.
  for (const CommandSpec& cmd : command_table()) {
    std::string name(cmd.name);
    for (std::size_t i = 0; i < name.size(); ++i) {
      std::string changed = name;
      // Picks a letter that differs from the present one: an a becomes b, anything else becomes a.
      // The edited name is thus never the original.
      changed[i] = changed[i] == 'a' ? 'b' : 'a';
      names.push_back(changed);
      names.push_back(name.substr(0, i) + name.substr(i + 1));
    }
    names.push_back(name + "s");
    // Puts the first letter in upper case by its ASCII offset, so floats becomes Floats. This
    // needs names that begin with a lower-case letter.
    names.push_back(std::string(1, static_cast<char>(name[0] - 'a' + 'A')) + name.substr(1));
  }
  int checked = 0;
  for (const std::string& name : names) {
    if (find_command(name) != nullptr) continue;  // e.g. agent_restarts without its "s"
    Call call;
    Invocation inv = call.invocation(name, json::object());
    // std::move is just a cast here. Since the dispatch takes the invocation by reference and
    // returns false before moving from it, inv can still be read below.
    EXPECT_FALSE(dispatch_command(app, std::move(inv), echo.registry)) << name;
    EXPECT_FALSE(call.answered()) << name;
    ASSERT_TRUE(inv.reply) << "a refused invocation stays with the caller";

    // Uses a second Call, because the first must stay unanswered. dispatch_or_reject looks in the
    // standard registry, where this name is unknown as well.
    Call rejected;
    dispatch_or_reject(app, rejected.invocation(name, json::object()));
    Answer answer = rejected.wait();
    EXPECT_EQ(answer.result, CommandResult(std::unexpected("Command " + name + " not found")));
    EXPECT_EQ(*rejected.replies, 1);
    ++checked;
  }
  // Keeps the test from passing on an empty or nearly empty set of names, where the loop would
  // check next to nothing.
  EXPECT_GT(checked, 2000);
  EXPECT_EQ(*echo.runs, 0);
}

TEST_F(Dispatch, CommandsWithoutABodySayTheyAreNotAvailable) {
  // Every command of the table has its body now; a declaration without one
  // still answers this sentence.
  CommandRegistry registry({CommandSpec{.name = "floats"}});
  Call call;
  dispatch_command(app, call.invocation("floats", json::object()), registry);
  EXPECT_EQ(call.wait().result, CommandResult(std::unexpected(std::string("floats is not available yet"))));
}

// A command that writes its answer as text: a host taking text gets it as it
// stands; a caller taking values gets it read back, member order kept.
TEST_F(Dispatch, WrittenAnswersGoAsTheyStandOrAreReadBack) {
  // The session id picks the outcome: "fault" throws, which run_body must turn into an error on
  // the text path too; another id gives text.
  const auto written = [](CommandCall& call) -> RawResult {
    if (call.text("sessionId") == "fault") throw std::runtime_error("writer failed");
    RawJson text;
    // The member z comes before a on purpose: a reader that sorts members would give
    // {"a":[true],"z":1}. The text is also added in two pieces, so the answer is right only when
    // they are joined in order.
    text.add(R"({"z":1,)");
    text.add(R"("a":[true]})");
    return text;
  };
  CommandRegistry registry({CommandSpec{
      .name = "transcript_open", .run = Run::kAsync, .args = {{"sessionId", ArgType::kText}}, .raw_body = written}});
  for (const bool takes_text : {true, false}) {
    SCOPED_TRACE(takes_text);
    for (const std::string id : {"s", "fault"}) {
      Call call;
      std::promise<RawResult> text;
      Invocation inv = call.invocation("transcript_open", {{"sessionId", id}});
      // The plain reply from Call stays set as well. reply_raw takes the text handle first when
      // both are there, and the check on call.answered() below shows that the other was not used.
      if (takes_text) inv.reply_raw = [&text](RawResult r) { text.set_value(std::move(r)); };
      ASSERT_TRUE(dispatch_command(app, std::move(inv), registry));
      if (takes_text) {
        const RawResult got = text.get_future().get();
        if (id == "fault") {
          ASSERT_FALSE(got);
          EXPECT_EQ(got.error(), "writer failed");
        } else {
          ASSERT_TRUE(got);
          EXPECT_EQ(got->joined(), R"({"z":1,"a":[true]})");
        }
        EXPECT_FALSE(call.answered());
      } else {
        const Answer answer = call.wait();
        if (id == "fault") {
          EXPECT_EQ(answer.result, CommandResult(std::unexpected(std::string("writer failed"))));
        } else {
          EXPECT_EQ(dump_compact(*answer.result), R"({"z":1,"a":[true]})");
        }
      }
    }
  }
}

// An asynchronous command's held answer is given on the calling thread, its
// body never run; when nothing is held the body runs on a worker as before.
TEST_F(Dispatch, AHeldAnswerIsGivenWhereTheCallCameInElseAWorkerReads) {
  // The body counts its runs from a worker thread while the test thread reads the count, hence the
  // atomic.
  std::atomic<int> reads{0};
  std::atomic<bool> holds{true};
  const auto text = [](const char* value) {
    RawJson out;
    out.add(value);
    return out;
  };
  CommandRegistry registry({CommandSpec{.name = "load_snapshot",
                                        .run = Run::kAsync,
                                        .raw_body = [&](CommandCall&) -> RawResult {
                                          ++reads;
                                          return text(R"("read")");
                                        },
                                        .held_raw_body = [&](CommandCall&) -> std::optional<RawResult> {
                                          // An empty optional means that nothing is held, which
                                          // makes dispatch_command go on to hand the call to a
                                          // worker. An error inside the optional would count as an
                                          // answer instead.
                                          if (!holds) return std::nullopt;
                                          return text(R"("held")");
                                        }}});
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    holds = held;
    Call call;
    ASSERT_TRUE(dispatch_command(app, call.invocation("load_snapshot", json::object()), registry));
    if (held) EXPECT_TRUE(call.answered()) << "answered before the dispatch returns";
    const Answer answer = call.wait();
    EXPECT_EQ(answer.result, CommandResult(held ? "held" : "read"));
    // Compares two booleans: the reply is on this thread in the held round, and must be on another
    // one in the second round.
    EXPECT_EQ(answer.thread == std::this_thread::get_id(), held);
  }
  // The one read belongs to the second round; the held round must not have started the body as
  // well.
  EXPECT_EQ(reads, 1);
}

TEST_F(Dispatch, ArgumentFaultsStopTheCommandBeforeItsBody) {
  struct Case {
    const char* command;
    json payload;
    const char* error;
  };
  // Each row pairs a payload with the full error text. For example, cols 70000 is above 65535, the
  // largest u16, and the env entry ["A"] has one item where a pair needs two. The texts are
  // compared whole, so a change of wording breaks this test.
  const Case cases[] = {
      {"pty_resize",
       {{"key", "k"}, {"cols", 70000}, {"rows", 24}},
       "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
      {"agent_close", json::object(),
       "invalid args `sessionId` for command `agent_close`: command agent_close missing required key sessionId"},
      {"set_attention",
       {{"count", -1}},
       "invalid args `count` for command `set_attention`: invalid value: integer `-1`, expected usize"},
      {"set_attention",
       {{"count", 1.5}},
       "invalid args `count` for command `set_attention`: invalid type: floating point `1.5`, expected usize"},
      {"order_save", json::object(),
       "invalid args `order` for command `order_save`: command order_save missing required key order"},
      // Two faults: only the first in reading order is reported.
      {"pty_resize",
       {{"key", 5}, {"cols", 70000}},
       "invalid args `key` for command `pty_resize`: invalid type: integer `5`, expected a string"},
      {"pty_open", json::parse(R"({"key":"k","argv":["sh"],"cwd":"/","cols":80,"rows":24,"env":[["A"]]})"),
       "invalid args `env` for command `pty_open`: invalid length 1, expected a tuple of size 2"},
      {"new_agent", json::parse(R"({"cwd":"/","name":"","from":{"kind":"tag","value":"v1"}})"),
       "invalid args `from` for command `new_agent`: unknown variant `tag`, expected one of `branch`, `pr`, `issue`"},
      {"popup_menu", json::parse(R"({"items":[{"enabled":1}]})"),
       "invalid args `items` for command `popup_menu`: invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.command, c.payload), CommandResult(std::unexpected(std::string(c.error)))) << c.command;
  }
  // The counter covers the whole table of cases, so a single body that ran despite its fault would
  // show here.
  EXPECT_EQ(*echo.runs, 0);
}

// Arguments of an asynchronous command are read inside the task, by run_and_reply, so even a call
// that can't run is accepted first and gets its error from a worker.
TEST_F(Dispatch, AsynchronousArgumentFaultsAreReportedFromTheTask) {
  Call call;
  ASSERT_TRUE(dispatch_command(app, call.invocation("agent_close", json::object()), echo.registry));
  Answer answer = call.wait();
  EXPECT_FALSE(answer.result.has_value());
  EXPECT_NE(answer.thread, std::this_thread::get_id());
}

TEST_F(Dispatch, LenientReadsReachTheBody) {
  auto args = [&](const char* name, json payload) {
    auto result = run(name, std::move(payload));
    EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
    // A failed call has been recorded by the check above and gives null here, since there is no
    // value to take the arguments from.
    return result ? json((*result)["args"]) : json();
  };
  // The undeclared key extra is dropped without an error, because prepare_call reads by the
  // declared arguments and doesn't look at what else was sent.
  EXPECT_EQ(args("set_attention", {{"count", 3}, {"extra", true}}), (json{{"count", 3}}));
  EXPECT_EQ(args("artifact_action", {{"sessionId", "s"}, {"id", "a"}, {"file", nullptr}, {"action", "open"}})["file"],
            nullptr);
  EXPECT_EQ(args("artifact_action", {{"sessionId", "s"}, {"id", "a"}, {"action", "open"}})["file"], nullptr);
  // The page sends the integer 12, which must arrive as the floating point 12.0. Comparing values
  // alone would not show this, as JSON numbers 12 and 12.0 compare equal, so the type is checked
  // first.
  json usd = args("tray_today", {{"usd", 12}})["usd"];
  EXPECT_TRUE(usd.is_number_float());
  EXPECT_EQ(usd, 12.0);
  // Null counts as a value for this required argument; leaving the key out is the fault, as the
  // order_save row of the test above shows.
  EXPECT_EQ(args("order_save", {{"order", nullptr}}), (json{{"order", nullptr}}));
}

TEST_F(Dispatch, BytesPayloadIsRefusedOnlyWhenAnArgumentIsRead) {
  Call with_args;
  Invocation inv = with_args.invocation("pty_write", json::object());
  inv.bytes_payload = true;
  dispatch_command(app, std::move(inv), echo.registry);
  EXPECT_EQ(with_args.wait().result, CommandResult(std::unexpected(std::string(
                                         "invalid args `key` for command `pty_write`: command pty_write "
                                         "expected a value for key key but the IPC call used a bytes payload"))));
  Call without_args;
  // A new invocation replaces the one moved from, flag included, so bytes_payload has to be set
  // again below.
  inv = without_args.invocation("floats", json::object());
  inv.bytes_payload = true;
  dispatch_command(app, std::move(inv), echo.registry);
  // floats declares no arguments, so nothing is read from the payload and its kind doesn't matter.
  EXPECT_TRUE(without_args.wait().result.has_value());
}

TEST_F(Dispatch, BodiesReachTheirManagedState) {
  // Held here so that the body can compare addresses: the state it receives must be this very
  // object, not an equal copy.
  auto ptys = app.states.get<Ptys>();
  CommandRegistry registry = registry_with([&](const CommandSpec& cmd) -> Body {
    if (cmd.name == "pty_write") {
      return [&](CommandCall& call) -> CommandResult { return &call.state<Ptys>() == ptys.get(); };
    }
    if (cmd.name == "pty_kill") {
      return [](CommandCall& call) -> CommandResult {
        // Asking for an undeclared state throws, and run_body turns the exception text into the
        // answer checked below.
        call.state<Tray>();  // pty_kill declares no state
        return nullptr;
      };
    }
    return {};
  });
  Call write;
  dispatch_command(app, write.invocation("pty_write", {{"key", "k"}, {"data", "ls\n"}}), registry);
  EXPECT_EQ(write.wait().result, CommandResult(json(true)));

  // A body fault still answers, once.
  Call kill;
  dispatch_command(app, kill.invocation("pty_kill", {{"key", "k"}}), registry);
  EXPECT_EQ(kill.wait().result, CommandResult(std::unexpected(std::string("command pty_kill declares no such state"))));
  EXPECT_EQ(*kill.replies, 1);
}

// Leaves out manage_all, so a command that declares a state fails once its arguments have been
// read.
TEST(DispatchStates, AStateThatWasNeverManagedIsReportedAfterTheArguments) {
  App app;
  EchoBodies echo;
  Runtime runtime{1};
  app.runtime = &runtime;
  auto run = [&](const char* name, json payload) {
    Call call;
    dispatch_command(app, call.invocation(name, std::move(payload)), echo.registry);
    return call.wait().result;
  };
  EXPECT_EQ(run("codex_list", json::object()),
            CommandResult(std::unexpected(std::string("state not managed for field `ptys` on command `codex_list`. You "
                                                      "must call `.manage()` before using this command"))));
  EXPECT_EQ(run("turn_history", {{"cwd", "/"}}),
            CommandResult(std::unexpected(std::string("state not managed for field `history` on command "
                                                      "`turn_history`. You must call `.manage()` before using this "
                                                      "command"))));
  // The required cols is missing and no state is managed either. The argument error must win,
  // because prepare_call reads arguments before it looks up states.
  EXPECT_EQ(run("pty_resize", {{"key", "k"}}).error(),
            "invalid args `cols` for command `pty_resize`: command pty_resize missing required key cols");
  EXPECT_TRUE(run("floats", json::object()).has_value());
  // The one run is that of floats, which needs neither arguments nor states; the three calls
  // before it stopped short of their bodies.
  EXPECT_EQ(*echo.runs, 1);
}

// Sends each command a valid payload, an empty object and an array, to cover successful calls and
// failing ones. The calls live outside the block, so their counters can be read after the runtime
// has gone.
TEST(DispatchOnce, EveryInvocationIsAnsweredExactlyOnce) {
  std::vector<Call> calls;
  {
    App app;
    EchoBodies echo;
    Runtime runtime{4};
    app.runtime = &runtime;
    manage_all(app);
    for (const CommandSpec& cmd : command_table()) {
      for (json payload : {valid_payload(cmd), json::object(), json::array()}) {
        calls.emplace_back();
        dispatch_command(app, calls.back().invocation(std::string(cmd.name), payload), echo.registry);
      }
    }
    // The runtime's destructor finishes every task, so every reply has happened.
  }
  ASSERT_EQ(calls.size(), 3 * command_table().size());
  // No wait is needed, as the tasks have ended with the block above. Comparing with exactly 1
  // catches a lost reply as well as a doubled one.
  for (Call& call : calls) EXPECT_EQ(*call.replies, 1);
}

// A page that goes while its call waits for a worker gets no work done and no
// answer; calls of pages still there run as before. The command runs on the
// worker pool (the blocking pool grows, so nothing waits there).
TEST(DispatchGone, QueuedCallsOfAGonePageAreDroppedUnrun) {
  App app;
  EchoBodies echo;
  Runtime runtime{1};
  app.runtime = &runtime;
  manage_all(app);
  std::promise<void> release;
  runtime.spawn([wait = release.get_future().share()] { wait.wait(); });  // holds the only worker
  auto gone = std::make_shared<CallerPage>();
  Call dropped;
  Invocation inv = dropped.invocation("underway_state", json::object());
  inv.page = gone;
  ASSERT_TRUE(dispatch_command(app, std::move(inv), echo.registry));
  Call kept;
  inv = kept.invocation("underway_state", json::object());
  inv.page = std::make_shared<CallerPage>();
  ASSERT_TRUE(dispatch_command(app, std::move(inv), echo.registry));
  // The page ends while its call still waits behind the blocked worker. Releasing the worker first
  // would let the call start before the page is gone.
  gone->end();
  release.set_value();
  EXPECT_TRUE(kept.wait().result.has_value());
  EXPECT_EQ(*echo.runs, 1);
  // The task returns on caller_gone() before run_and_reply, so not even an error is sent.
  EXPECT_EQ(*dropped.replies, 0);
}

// Checks where and when the reply comes, not what it says: no state is managed here, and an error
// would be an answer too.
TEST(DispatchWithoutRuntime, AsynchronousCommandsRunInline) {
  App app;
  EchoBodies echo;
  Call call;
  ASSERT_TRUE(dispatch_command(app, call.invocation("star_now", json::object()), echo.registry));
  ASSERT_TRUE(call.answered());
  EXPECT_EQ(call.wait().thread, std::this_thread::get_id());
}

// Which calls a host may dispatch where they come in: the asynchronous commands
// (their dispatch only hands them to a worker) and the marked quick reads; a
// window command touches the event loop's windows and waits for the loop,
// except the window list where the host's windows may be read anywhere.
TEST(DispatchAnyThread, AsynchronousCommandsAndMarkedReadsSkipTheLoop) {
  // The two flags are the results expected when windows_read_anywhere is false and when it is
  // true. They differ for window_list alone; an unknown name gives false both times.
  const struct {
    const char* name;
    bool loop_only_windows, windows_read_anywhere;
  } cases[] = {{"load_snapshot", true, true},  {"dev_env", true, true},      {"window_list", false, true},
               {"window_focus", false, false}, {"float_open", false, false}, {"no_such_command", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(runs_on_any_thread(c.name, false), c.loop_only_windows) << c.name;
    EXPECT_EQ(runs_on_any_thread(c.name, true), c.windows_read_anywhere) << c.name;
  }
}

}  // namespace
}  // namespace korvane
