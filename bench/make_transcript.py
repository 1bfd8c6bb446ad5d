#!/usr/bin/env python3
"""Writes a large transcript shaped like a long Claude Code session.

Usage: make_transcript.py OUT [MEGABYTES]   (default 210)

Lines carry what real sessions carry: prompts, replies, thinking blocks, tool
calls with sizeable inputs, tool results that repeat file contents (also in
toolUseResult), usage figures, task tools and sub-agent lines, spread over
76 days so daily cost reports have work to do.
"""
import json
import random
import sys

out_path = sys.argv[1]
target = int(sys.argv[2] if len(sys.argv) > 2 else 210) * 1_000_000
rng = random.Random(7)
words = ("module parser cache index vector thread socket render layout "
         "commit branch review token stream buffer widget schema query").split()


def text(n):
    return " ".join(rng.choice(words) for _ in range(n))


def record(kind, n, message, day, **extra):
    stamp = f"2025-{9 + day // 30:02d}-{1 + day % 30:02d}T{n % 24:02d}:14:02.{n % 1000:03d}Z"
    line = {"parentUuid": f"p-{n}", "isSidechain": False, "userType": "external",
            "cwd": "/home/dana/work/atlas", "sessionId": "7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91",
            "version": "2.0.31", "gitBranch": "main", "type": kind, "message": message,
            "uuid": f"u-{n}", "timestamp": stamp}
    line.update(extra)
    return json.dumps(line, separators=(",", ":"))


def assistant(n, items):
    return {"model": "claude-sonnet-4-5-20250929", "id": f"msg_{n}", "type": "message",
            "role": "assistant", "content": items, "stop_reason": None,
            "usage": {"input_tokens": 4 + n % 50, "cache_creation_input_tokens": 1200 + n % 300,
                      "cache_read_input_tokens": 40000 + n % 9000, "output_tokens": 80 + n % 400}}


written = 0
n = 0
with open(out_path, "w") as out:
    while written < target:
        n += 1
        day = (n // 40) % 76
        lines = [record("user", n, {"role": "user", "content": f"Please look at {text(12)} ({n})."}, day)]
        lines.append(record("assistant", n, assistant(n, [{"type": "thinking", "thinking": text(150),
                                                            "signature": "Eq" + "A" * 400}]), day))
        lines.append(record("assistant", n, assistant(n, [{"type": "text", "text": text(60)}]), day))
        tid = f"toolu_{n}"
        lines.append(record("assistant", n, assistant(n, [{"type": "tool_use", "id": tid, "name": "Read",
                                                            "input": {"file_path": f"/src/m{n}.cpp"}}]), day))
        body = "\n".join(text(10) for _ in range(rng.randint(20, 160)))
        lines.append(record("user", n, {"role": "user", "content": [
            {"type": "tool_result", "tool_use_id": tid, "content": body}]}, day,
            toolUseResult={"type": "text", "file": {"filePath": f"/src/m{n}.cpp", "content": body}}))
        lines.append(record("assistant", n, assistant(n, [{"type": "tool_use", "id": tid + "e", "name": "Edit",
                                                            "input": {"file_path": f"/src/m{n}.cpp",
                                                                      "old_string": body[:900],
                                                                      "new_string": body[:1000]}}]), day))
        lines.append(record("user", n, {"role": "user", "content": [
            {"type": "tool_result", "tool_use_id": tid + "e", "content": [{"type": "text", "text": "ok"}]}]}, day))
        if n % 5 == 0:
            lines.append(record("assistant", n, assistant(n, [{"type": "text", "text": text(30)}]), day,
                                isSidechain=True))
            lines.append(record("assistant", n, assistant(n, [{"type": "tool_use", "id": tid + "t",
                                                                "name": "TodoWrite", "input": {"todos": [
                                                                    {"content": text(4), "status": "in_progress",
                                                                     "activeForm": text(4)}]}}]), day))
        chunk = "\n".join(lines) + "\n"
        out.write(chunk)
        written += len(chunk)
