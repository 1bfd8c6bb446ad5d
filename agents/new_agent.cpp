#include "agents/new_agent.h"

#include <fmt/format.h>

#include <algorithm>

#include "agents/claude_runs.h"
#include "agents/jobs.h"
#include "agents/worktrees.h"
#include "base/text.h"

namespace korvane {
namespace {

std::expected<StartPoint, std::string> from_branch(const std::filesystem::path& root, const std::string& value) {
  std::string branch = trim(value);
  while (branch.starts_with("origin/")) branch.erase(0, 7);
  if (branch.empty()) return std::unexpected(std::string("Which branch?"));
  const std::string slug = slugify(branch);
  if (slug.empty()) return std::unexpected(std::string(kEmptyWorktreeName));
  if (auto valid = check_branch_name(root, branch); !valid) return std::unexpected(valid.error());
  const std::string folder = worktree_path(root, slug).string();

  // The branch name is the user's: "--end-of-options" keeps one that begins with
  // "-" from being read as an option.
  if (run_tool(root, "git", {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch})) {
    if (auto added = run_tool(root, "git", {"worktree", "add", "--end-of-options", folder, branch}); !added) {
      return std::unexpected(added.error());
    }
  } else {
    if (auto fetched = run_tool(root, "git", {"fetch", "--end-of-options", "origin", origin_fetch_refspec(branch)});
        !fetched) {
      return std::unexpected(fmt::format("No branch {} here or on origin: {}", branch, fetched.error()));
    }
    if (auto added = run_tool(
            root, "git", {"worktree", "add", "--track", "-b", branch, "--end-of-options", folder, "origin/" + branch});
        !added) {
      return std::unexpected(added.error());
    }
  }
  StartPoint point;
  point.folder = folder;
  point.name = branch;
  return point;
}

std::expected<StartPoint, std::string> from_pull_request(const std::filesystem::path& root, const std::string& value) {
  const auto number = ref_number(value);
  if (!number) return std::unexpected(std::string("A pull request number or link, like 123 or …/pull/123."));
  const auto title = run_tool(root, "gh", {"pr", "view", *number, "--json", "title", "--jq", ".title"});
  if (!title) return std::unexpected(fmt::format("Pull request #{}: {}", *number, title.error()));
  const std::string name = "pr-" + *number;
  const std::string folder = worktree_path(root, name).string();
  if (auto added = run_tool(root, "git", {"worktree", "add", "--detach", folder}); !added) {
    return std::unexpected(added.error());
  }
  if (auto checked_out = run_tool(folder, "gh", {"pr", "checkout", *number}); !checked_out) {
    (void)run_tool(root, "git", {"worktree", "remove", "--force", folder});
    return std::unexpected(fmt::format("Pull request #{}: {}", *number, checked_out.error()));
  }
  StartPoint point;
  point.folder = folder;
  point.name = name;
  point.text = "You are on the branch of pull request #" + *number + ", \"" + *title + "\". Read it with `gh pr view " +
               *number + " --comments` before you start.";
  return point;
}

std::expected<StartPoint, std::string> from_issue(const std::filesystem::path& root, const std::string& value) {
  const auto number = ref_number(value);
  if (!number) return std::unexpected(std::string("An issue number or link, like 42 or …/issues/42."));
  const auto answer = run_tool(root, "gh", {"issue", "view", *number, "--json", "title,body,url"});
  if (!answer) return std::unexpected(fmt::format("Issue #{}: {}", *number, answer.error()));
  const auto issue = parse_strict(*answer);
  if (!issue) return std::unexpected(issue.error());
  auto text_of = [&](const char* key) {
    if (!issue->is_object()) return std::string();
    const auto it = issue->find(key);
    return it != issue->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string title = text_of("title");
  const std::string body = take_chars(text_of("body"), 6000);
  const std::string url = text_of("url");

  std::string worktree = slugify("issue-" + *number + "-" + title);
  if (worktree.size() > 40) worktree.resize(40);
  while (!worktree.empty() && worktree.back() == '-') worktree.pop_back();
  StartPoint point;
  point.worktree_name = worktree;
  point.name = "issue-" + *number;
  point.text = fmt::format("Work on issue #{}: {}\n{}\n\n{}", *number, title, url, body);
  return point;
}

// How long a worktree asked of Claude Code may take to appear.
constexpr std::chrono::seconds kWorktreeWait{10};

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> ref_number(std::string_view reference) {
  std::string text = trim(reference);
  while (!text.empty() && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  const std::size_t digits = text.find_first_not_of('#');
  text.erase(0, digits == std::string::npos ? text.size() : digits);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return text;
}

std::expected<StartPoint, std::string> start_from_worktree(const std::filesystem::path& folder, const StartFrom& from) {
  const auto top = run_tool(folder, "git", {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(std::string("Start from needs a folder in a git repository."));
  const std::filesystem::path root = *top;
  switch (from.kind) {
    case StartFrom::Kind::branch:
      return from_branch(root, from.value);
    case StartFrom::Kind::pr:
      return from_pull_request(root, from.value);
    case StartFrom::Kind::issue:
      return from_issue(root, from.value);
  }
  return std::unexpected(std::string("Start from needs a folder in a git repository."));
}

CommandResult new_agent(App& app, const std::string& cwd, const std::string& name,
                        const std::optional<std::string>& prompt, const std::optional<std::string>& worktree,
                        const std::optional<StartFrom>& from) {
  StartPoint point;
  if (from) {
    auto prepared = start_from_worktree(cwd, *from);
    if (!prepared) return std::unexpected(prepared.error());
    point = std::move(*prepared);
  }
  const std::filesystem::path folder = point.folder ? *point.folder : std::filesystem::path(cwd);

  ProcessSpec command = claude_command();
  command.cwd = folder;
  command.args = {"--bg"};
  if (auto given = non_blank(name)) {
    command.args.insert(command.args.end(), {"-n", *given});
  } else if (auto named = non_blank(point.name)) {
    command.args.insert(command.args.end(), {"-n", *named});
  }

  std::string slug;
  if (!point.folder) {
    if (point.worktree_name) {
      slug = slugify(*point.worktree_name);
    } else if (worktree) {
      slug = slugify(*worktree);
    }
    if (!slug.empty()) command.args.insert(command.args.end(), {"-w", slug});
  }

  const auto instruction_prompt = non_blank(prompt);
  std::optional<std::string> instruction;
  if (point.text) {
    instruction = instruction_prompt ? *point.text + "\n\n" + *instruction_prompt : *point.text;
  } else {
    instruction = instruction_prompt;
  }
  if (instruction) command.args.insert(command.args.end(), {"--", trim(*instruction)});

  const auto outcome = run_checked(std::move(command));
  if (!outcome) return std::unexpected(outcome.error());
  const std::string job_id = parse_backgrounded_id(*outcome).value_or("");

  if (point.folder) {
    start_setup_new_worktree(app, *point.folder);
  } else if (!slug.empty()) {
    // Claude Code makes the worktree a few moments after `--bg` has returned.
    if (const auto roots = repo_roots(cwd)) {
      start_setup_when_made(app, roots->top / ".claude" / "worktrees" / slug, kWorktreeWait);
    }
  }
  return job_id;
}

}  // namespace korvane
