// Update checks and installation against a loopback server, with archives
// signed during the test by the real minisign.
#include "services/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "app/shell/staged_swap.h"
#include "base/process.h"
#include "base/test_support.h"
#include "platform/fake/fake_emitter.h"
#include "services/extract.h"
#include "services/minisign.h"
#include "services/test_server.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::write_file;

std::string sha256(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

struct Entry {
  std::string name;
  std::string body;
  mode_t type = AE_IFREG;
  unsigned perm = 0644;
  std::string link;  // symlink target
  std::string hard;  // a hard link to this earlier entry
};

void write_archive(const fs::path& to, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, to.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hard.empty()) archive_entry_set_hardlink(entry, e.hard.c_str());
    if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.body.size()));
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.body.empty()) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// A complete build: the program (which notes that it started), a data file and
// the manifest the swap checks.
std::vector<Entry> build_entries(const std::string& version) {
  const std::string exe = "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../started\"\n";
  const std::string share = "share " + version;
  json manifest = {{"version", version}, {"files", {{"bin/korvane", sha256(exe)}, {"share.txt", sha256(share)}}}};
  return {{"bin/", "", AE_IFDIR, 0755},
          {"bin/korvane", exe, AE_IFREG, 0755},
          {"share.txt", share},
          {kStagedManifest, manifest.dump()}};
}

ProcessResult run(const std::string& program, std::vector<std::string> args, const fs::path& cwd) {
  ProcessSpec proc;
  proc.program = program;
  proc.args = std::move(args);
  proc.env = Environment::current();
  proc.cwd = cwd;
  proc.time_limit = std::chrono::seconds(60);
  auto r = run_process(proc);
  EXPECT_TRUE(r) << program;
  EXPECT_TRUE(r && r->success()) << program << ": " << (r ? r->err : r.error());
  return r.value_or(ProcessResult{});
}

struct KeyPair {
  fs::path secret;
  std::string pubkey;  // the key line
};

KeyPair make_keys(const fs::path& dir, const std::string& name) {
  run("minisign", {"-G", "-W", "-p", name + ".pub", "-s", name + ".key"}, dir);
  const std::string pub = read_file(dir / (name + ".pub"));
  return {dir / (name + ".key"), pub.substr(pub.find('\n') + 1, 56)};
}

std::string sign(const KeyPair& key, const fs::path& file, const std::string& comment) {
  run("minisign", {"-S", "-s", key.secret.string(), "-m", file.string(), "-t", comment, "-x", file.string() + ".sig"},
      file.parent_path());
  return read_file(file.string() + ".sig");
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(top.path() / "keys");
    key = make_keys(top.path() / "keys", "release");
    install = top.path() / "apps" / "Korvane";
    write_file(install / "bin/korvane", "old build");
    archive = top.path() / "Korvane-0.2.0.tar.gz";
  }

  // Publishes `entries` as version 0.2.0, signed by `signer` unless a signature is given.
  void publish(const std::vector<Entry>& entries, const KeyPair* signer = nullptr,
               std::optional<std::string> notes = "Faster agents.") {
    write_archive(archive, entries);
    signature = sign(signer ? *signer : key, archive, "timestamp:1 file:Korvane-0.2.0.tar.gz hashed");
    server.serve("/Korvane-0.2.0.tar.gz", read_file(archive));
    write_manifest(notes);
  }
  void write_manifest(std::optional<std::string> notes = "Faster agents.") {
    json m = {{"version", "0.2.0"},
              {"platforms",
               {{UpdaterConfig::default_update_platform(),
                 {{"url", server.url("/Korvane-0.2.0.tar.gz")}, {"signature", signature}}}}}};
    if (notes) m["notes"] = *notes;
    server.serve("/updates/latest.json", m.dump());
  }

  Updater make(const std::string& pubkey) {
    UpdaterConfig c;
    c.manifest_url = server.url("/updates/latest.json");
    c.pubkey = pubkey;
    c.scheme = "http";
    c.current_version = "0.1.14";
    c.install_folder = install;
    c.check_staged = verify_staged_build;
    return Updater(c, pending, &events, [this] { ++restarts; });
  }
  Updater make() { return make(key.pubkey); }

  // The installed build as it was, nothing staged and nothing left over.
  void expect_untouched() {
    EXPECT_EQ(read_file(install / "bin/korvane"), "old build");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install.parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Korvane"});
    EXPECT_EQ(restarts, 0);
  }

  TempDir top;
  TestServer server;
  KeyPair key;
  fs::path install, archive;
  std::string signature;
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  platform::FakeEmitter events;
  int restarts = 0;
};

TEST_F(UpdaterTest, BackgroundCheckAnnouncesTheBuildAndInstallStagesItForTheSwap) {
  publish(build_entries("0.2.0"));
  Updater updater = make();
  ASSERT_TRUE(updater.check(false));
  auto found = events.named("korvane://update");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].payload_json, R"({"version":"0.2.0","notes":"Faster agents."})");
  EXPECT_TRUE(found[0].to_all());

  auto installed = updater.update_install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(restarts, 1);
  const fs::path staged = top.path() / "apps" / "Korvane.new";
  EXPECT_TRUE(verify_staged_build(staged));
  EXPECT_EQ(read_file(install / "bin/korvane"), "old build");

  // At quit the swap moves the staged build in and starts it.
  ProcessSpec swap;
  swap.program = "/bin/sh";
  swap.args = {"-c", swap_script(), "swap", install.string(), staged.string(), "999999999", "10"};
  swap.env = Environment::current();
  swap.time_limit = std::chrono::seconds(30);
  auto swapped = run_process(swap);
  ASSERT_TRUE(swapped && swapped->success()) << (swapped ? swapped->out : swapped.error());
  EXPECT_FALSE(fs::exists(staged));
  for (int i = 0; i < 200 && !fs::exists(install / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(install / "started"), "0.2.0\n");

  // Installing took the update: a second install has none.
  EXPECT_EQ(updater.update_install().error(), "No update to install.");
}

TEST_F(UpdaterTest, RefusedArchivesFailAndLeaveTheInstalledBuildAlone) {
  fs::create_directories(top.path() / "other");
  const KeyPair other = make_keys(top.path() / "other", "other");
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::string error;
  };
  auto with = [](std::vector<Entry> entries, Entry extra) {
    entries.insert(entries.begin(), extra);
    return entries;
  };
  const std::vector<Case> cases = {
      {"tampered archive",
       [&] {
         publish(build_entries("0.2.0"));
         std::string bytes = read_file(archive);
         bytes[bytes.size() / 2] ^= 0x01;
         server.serve("/Korvane-0.2.0.tar.gz", bytes);
       },
       "the update archive does not match its signature"},
      {"another key", [&] { publish(build_entries("0.2.0"), &other); }, "the update was signed with another key"},
      {"altered trusted comment",
       [&] {
         publish(build_entries("0.2.0"));
         signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
         write_manifest();
       },
       "the trusted comment of the update's signature has been altered"},
      {"entry with ../",
       [&] {
         publish(with(build_entries("0.2.0"), {"../escaped", "x"}));
       },
       "the update archive holds an entry that leaves its folder: ../escaped"},
      {"absolute entry",
       [&] {
         publish(with(build_entries("0.2.0"), {"/tmp/korvane-absolute", "x"}));
       },
       "the update archive holds an entry with an absolute path"},
      {"link leaving the folder",
       [&] {
         publish(with(build_entries("0.2.0"), {"bin/out", "", AE_IFLNK, 0777, "../../Korvane"}));
       },
       "the update archive holds a link that leads outside its folder: bin/out"},
      {"device file",
       [&] {
         publish(with(build_entries("0.2.0"), {"null", "", AE_IFCHR, 0666}));
       },
       "the update archive holds a device or special file: null"},
      {"older build under a newer name", [&] { publish(build_entries("0.1.0")); },
       "the unpacked build is not version 0.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    Updater updater = make();
    ASSERT_TRUE(updater.check(true));
    auto installed = updater.update_install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    expect_untouched();
    EXPECT_FALSE(fs::exists("/tmp/korvane-absolute"));
    // The failed install emptied Pending.
    EXPECT_EQ(updater.update_install().error(), "No update to install.");
  }
}

TEST_F(UpdaterTest, CheckOutcomesAndTheirEvents) {
  // Nothing newer: only an interactive check says so, with the running version.
  server.serve("/updates/latest.json", R"({"version":"0.1.14"})");
  ASSERT_TRUE(make().check(false));
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(make().update_check());
  ASSERT_EQ(events.named("korvane://update-none").size(), 1u);
  EXPECT_EQ(events.named("korvane://update-none")[0].payload, "0.1.14");
  EXPECT_FALSE(pending->update);

  // A failing source: silent in the background, an event and the same text on demand.
  events.clear();
  server.serve("/updates/latest.json", "{not json");
  ASSERT_TRUE(make().check(false));
  EXPECT_TRUE(events.events().empty());
  auto failed = make().update_check();
  ASSERT_FALSE(failed);
  ASSERT_EQ(events.named("korvane://update-error").size(), 1u);
  EXPECT_EQ(events.named("korvane://update-error")[0].payload, failed.error());

  // A build without a key asks nobody; the user who asked is told why, a
  // background check tells nobody.
  events.clear();
  const int before = server.connections();
  ASSERT_FALSE(make("").check(false));
  EXPECT_TRUE(events.events().empty());
  EXPECT_EQ(make("").update_check().error(), "this build has no update signing key");
  EXPECT_EQ(server.connections(), before);
  ASSERT_EQ(events.named("korvane://update-error").size(), 1u);
  EXPECT_EQ(events.named("korvane://update-error")[0].payload, "this build has no update signing key");

  // No release notes: null.
  publish(build_entries("0.2.0"), nullptr, std::nullopt);
  ASSERT_TRUE(make().check(false));
  EXPECT_EQ(events.named("korvane://update")[0].payload_json, R"({"version":"0.2.0","notes":null})");
  ASSERT_TRUE(pending->update);
  EXPECT_EQ(pending->update->version, "0.2.0");

  // The update thread's passes wait on the clock they are given, then check quietly.
  events.clear();
  ManualClock clock;
  const auto start = clock.wall_ms();
  make().loop_pass(clock, std::chrono::seconds(20));
  EXPECT_EQ(clock.wall_ms() - start, 20'000u);
  EXPECT_EQ(events.named("korvane://update").size(), 1u);
}

TEST_F(UpdaterTest, FetchesOnlyOverTheConfiguredScheme) {
  server.serve("/updates/latest.json", R"({"version":"9.0.0"})");
  UpdaterConfig c;
  c.manifest_url = server.url("/updates/latest.json");
  c.pubkey = key.pubkey;
  c.current_version = "0.1.14";  // scheme left at https
  auto got = fetch_update(c);
  ASSERT_FALSE(got);
  EXPECT_EQ(server.connections(), 0);
}

TEST(Versions, PrecedenceAndText) {
  const std::vector<std::pair<const char*, const char*>> ascending = {{"0.1.14", "0.2.0"},
                                                                      {"0.9.9", "0.10.0"},
                                                                      {"1.0.0-alpha", "1.0.0-alpha.1"},
                                                                      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                                                      {"1.0.0-beta.2", "1.0.0-beta.11"},
                                                                      {"1.0.0-rc.1", "1.0.0"}};
  for (auto [lo, hi] : ascending) {
    EXPECT_LT(compare_versions(*parse_version(lo), *parse_version(hi)), 0) << lo << " < " << hi;
    EXPECT_GT(compare_versions(*parse_version(hi), *parse_version(lo)), 0) << hi << " > " << lo;
  }
  EXPECT_EQ(compare_versions(*parse_version("1.2.3+a"), *parse_version("1.2.3+b")), 0);
  EXPECT_EQ(parse_version("v1.2.3-rc.1+build.5")->text(), "1.2.3-rc.1+build.5");
  for (const char* bad : {"1.2", "01.2.3", "1.2.3-", "1.2.x", ""}) EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(MinisignKeys, AcceptsTheKeyLineOrTheWholeFileInBase64) {
  TempDir dir;
  const KeyPair k = make_keys(dir.path(), "k");
  auto line = parse_minisign_key(k.pubkey);
  ASSERT_TRUE(line);
  const std::string file = read_file(dir / "k.pub");
  std::string b64(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  auto whole = parse_minisign_key(b64);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->key_id, line->key_id);
  // minisign names the key id in the file's comment.
  EXPECT_NE(file.find(key_id_text(line->key_id)), std::string::npos) << file;
  EXPECT_FALSE(parse_minisign_key("not a key"));
}

TEST(Links, StayInsideOrNot) {
  EXPECT_TRUE(link_stays_inside("bin/korvane-link", "korvane"));
  EXPECT_TRUE(link_stays_inside("bin/x", "../share.txt"));
  EXPECT_FALSE(link_stays_inside("bin/x", "../../outside"));
  EXPECT_FALSE(link_stays_inside("x", "/etc/passwd"));
  EXPECT_FALSE(link_stays_inside("a/b", "../c/../../.."));
}

TEST(Extract, LinksAreJudgedAgainstTheUnpackedTree) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;  // empty: unpacked
  };
  const Entry up_two{"p/q/s", "", AE_IFLNK, 0777, "../.."};
  const std::vector<Case> cases = {
      // Each link alone stays inside; through the first, the second leaves.
      {"a chain of links",
       {{"p/q/", "", AE_IFDIR, 0755}, up_two, {"p/q/t", "", AE_IFLNK, 0777, "s/.."}},
       "the update archive holds a link that leads outside its folder: p/q/t"},
      {"the same chain in the other order",
       {{"p/q/", "", AE_IFDIR, 0755}, {"p/q/t", "", AE_IFLNK, 0777, "s/.."}, up_two},
       "the update archive holds a link that leads outside its folder: p/q/"},
      {"a hard link", {{"a", "x"}, {"b", "", AE_IFREG, 0644, "", "a"}}, "the update archive holds a hard link: b"},
      {"links that stay inside",
       {{"p/q/", "", AE_IFDIR, 0755},
        up_two,
        {"p/q/t", "", AE_IFLNK, 0777, "s/p/q"},
        {"loop", "", AE_IFLNK, 0777, "loop"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_archive(dir / "a.tar.gz", c.entries);
    fs::create_directory(dir / "into");
    auto unpacked = extract_archive(dir / "a.tar.gz", dir / "into");
    if (c.error.empty()) {
      EXPECT_TRUE(unpacked) << unpacked.error();
    } else {
      ASSERT_FALSE(unpacked);
      EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << unpacked.error();
    }
  }
}

}  // namespace
}  // namespace korvane
