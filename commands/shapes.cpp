#include "commands/shapes.h"

#include "agents/agent_list.h"

namespace korvane {
namespace {

using namespace shape;

Shape nullable_text() { return nullable(text()); }
Shape nullable_number() { return nullable(number()); }

NamedShapes define() {
  NamedShapes out;
  // What the page sends.
  out["MenuSpec"] =
      object({opt("id", nullable_text()), opt("text", nullable_text()), opt("enabled", nullable(boolean())),
              opt("accelerator", nullable_text()), opt("separator", nullable(boolean()))});
  out["StartFrom"] = object({field("kind", literals({"branch", "pr", "issue"})), field("value", text())});
  out["SettingsPatch"] = one_of({map(any()), array(any())});
  out["StarEvent"] = object({field("kind", literals({"turn", "answered", "underway"})), opt("minutes", number())});

  // What the core answers. Records other programs wrote pass through as they
  // stand: their shapes name only what the core itself sets or checks.
  out["Snapshot"] = object({field("sessions", array(named("SessionRecordFile"))),
                            field("queues", map(object({opt("queue", any()), opt("sent", any())}))),
                            field("artifacts", array(open_object({field("dir", text())}))),
                            field("requests", map(any())), opt("errors", array(text()))});
  out["SessionRecordFile"] = open_object({field("hasTranscript", boolean())});
  out["DiscoveredSession"] = object({field("sessionId", text()), field("cwd", text()), field("project", text()),
                                     field("branch", nullable_text()), field("status", literals({"working", "idle"})),
                                     field("lastPrompt", nullable_text()), field("lastReply", nullable_text()),
                                     field("updatedAt", number()), field("via", text())});
  out["Discovery"] =
      object({field("pluginInstalled", boolean()), field("sessions", array(named("DiscoveredSession")))});
  out["CodexStatus"] =
      object({field("id", text()), field("name", text()), field("cwd", text()), field("createdAt", number()),
              field("prompt", nullable_text()), field("status", literals({"working", "waiting", "idle", "ended"})),
              field("running", boolean()), field("updatedAt", nullable_number()), field("lastReply", nullable_text()),
              field("waiting", nullable_text()), field("argv", array(text()))});
  out["Handoff"] =
      object({field("sessionId", text()), field("name", text()), field("cwd", text()), field("requestedAt", number()),
              field("state", literals({"requested", "served", "expired", "resuming", "error"})), opt("error", text()),
              field("from", literals({"terminal", "ended"}))});
  out["WindowInfo"] = object({field("label", text()), field("id", nullable_text()), field("focused", boolean()),
                              field("title", nullable_text()), field("sessions", array(text()))});
  out["JobTail"] =
      object({field("path", text()), field("size", number()), field("modifiedAt", number()), field("tail", text())});
  out["TranscriptUpdate"] =
      object({field("sessionId", text()), field("from", number()), field("turns", array(any())),
              field("tasks", array(any())), field("tasksAt", nullable_number()), field("found", boolean())});
  out["AgentTraffic"] =
      object({field("seq", number()),
              field("messages",
                    array(object({field("id", text()), field("at", number()), field("from", text()),
                                  field("to", text()), field("summary", nullable_text()), field("text", text())}))),
              field("work", array(object({field("at", number()), field("session", text()), field("label", text())})))});
  out["CliAgent"] = cli_agent_shape();  // checked where claude's list is read
  out["CostReport"] = object({field("data", any()), field("fetchedAt", number())});
  out["Changes"] =
      object({field("root", text()), field("branch", nullable_text()), field("base", text()),
              field("defaultBranch", nullable_text()), field("commits", number()),
              field("files",
                    array(object({field("path", text()), field("from", nullable_text()),
                                  field("status", literals({"added", "deleted", "renamed", "modified"})),
                                  field("additions", number()), field("deletions", number()),
                                  field("binary", boolean()), field("hunks", text()), field("truncated", boolean())}))),
              field("truncated", boolean())});
  out["WorkspaceScripts"] =
      object({field("setup", nullable_text()),
              field("run", array(object({field("id", text()), field("command", text()), field("default", boolean())}))),
              field("archive", nullable_text()), field("runMode", nullable_text()),
              field("previewUrls", array(tuple({text(), text()}))), field("source", nullable_text())});
  out["WorkspaceInfo"] = object({field("scripts", named("WorkspaceScripts")), field("port", number()),
                                 field("env", array(tuple({text(), text()}))), field("path", text()),
                                 field("root", text()), field("worktree", boolean())});
  out["FolderListing"] =
      object({field("path", text()), field("parent", nullable_text()), field("folders", array(text()))});
  out["Clipboard"] =
      object({field("kind", literals({"files", "image", "text", "empty"})), opt("paths", array(text()))});
  out["DevEnv"] = object({field("preview", boolean()), field("select", nullable_text()), field("tab", nullable_text()),
                          field("debugMenu", nullable_text()), field("view", nullable_text()), field("rail", boolean()),
                          field("inspectorHidden", boolean()), field("attach", boolean()), field("probe", boolean()),
                          field("tip", nullable_text()), field("shot", boolean()), field("sort", nullable_text())});
  out["StarPrompt"] = object({field("reason", text()), field("minutes", nullable_number()),
                              field("mode", literals({"gh", "web"})), field("login", nullable_text())});
  const Shape level = literals({"ok", "warn", "bad"});
  out["UnderwaySettings"] =
      object({field("enabled", boolean()), field("onlyWhileWork", boolean()), field("batteryFloor", number()),
              field("maxHours", number()), field("autoResume", boolean()), field("backupSsid", nullable_text()),
              field("acknowledged", boolean()), field("enabledAt", nullable_number())});
  out["UnderwayCard"] = object(
      {field("mode", text()), field("tone", text()), field("pill", text()), field("title", text()),
       field("detail", text()), field("safe", boolean()), field("hold", boolean()),
       field("checks", array(object({field("id", text()), field("level", level), field("label", text())}))),
       field("settings", named("UnderwaySettings")),
       field("helper", literals({"missing", "approval", "ready", "unavailable"})),
       field("helperError", nullable_text()), field("backupPassword", boolean()),
       field("battery", object({field("ac", boolean()), field("percent", nullable_number()),
                                field("charging", boolean()), field("remainingMin", nullable_number())})),
       field("lidClosed", boolean()), field("lowPower", boolean()),
       field("net", object({field("online", boolean()), field("via", nullable_text()), field("hotspot", boolean()),
                            field("iphoneUsb", boolean()), field("offlineForMs", nullable_number()),
                            field("onlineSince", nullable_number()), field("backupAttempt", nullable_text())})),
       field("working", number()), field("until", nullable_number())});
  return out;
}

}  // namespace

const NamedShapes& named_shapes() {
  static const NamedShapes shapes = define();
  return shapes;
}

}  // namespace korvane
