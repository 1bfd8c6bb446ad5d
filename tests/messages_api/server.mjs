// A local stand-in of the Messages API (POST /v1/messages), so the real Claude
// Code command line runs whole turns offline. A test scripts the replies:
//
//   const api = await startMessagesApi();
//   api.on("edit hello", { tools: [{ name: "Write", input: { file_path, content } }] });
//   api.on("edit hello", { after: "Write", text: "Wrote hello.txt." });
//
// A rule answers a conversation request whose latest user text contains `prompt`
// (its first turn), or, with `after`, the request that carries the result of that
// tool (the turn's next step). Each rule answers once, in the order added; an
// unmatched conversation request gets `fallback` ("OK."), and Claude Code's own
// side requests (titles, summaries: requests without tools) get a short plain text.
// A reply is `text`, `tools` (tool uses, each {name, input}), or `error`
// ({status, type, message}) answered as the API's error body; `delay` (ms) holds
// it back, so a test can see the turn under way.
// Streamed requests ("stream": true) are answered as server-sent events, others
// as one JSON message, each from `model` and counting `usage` (what the
// transcripts record and usage calculators price). `requests` holds every request body, for assertions, and
// `arrivals` the time each came in (performance.now(), ms).
import { listenForJson, turnPattern } from "../api_stand_in.mjs";

const MODEL = "claude-stand-in";

function textOf(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content
    .filter((b) => b && b.type === "text" && typeof b.text === "string")
    .map((b) => b.text)
    .join("\n");
}

/** The latest user message: its text, and the names of the tools whose results it carries. */
function lastUser(body, toolNames) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m?.role !== "user") continue;
    const results = Array.isArray(m.content)
      ? m.content.filter((b) => b?.type === "tool_result")
      : [];
    return {
      text: textOf(m.content),
      results: results.map((r) => toolNames.get(r.tool_use_id) ?? ""),
    };
  }
  return { text: "", results: [] };
}

function message(id, content, stopReason, model = MODEL, usage = {}) {
  return {
    id,
    type: "message",
    role: "assistant",
    model,
    content,
    stop_reason: stopReason,
    stop_sequence: null,
    usage: {
      input_tokens: 12,
      output_tokens: 8,
      cache_creation_input_tokens: 0,
      cache_read_input_tokens: 0,
      ...usage,
    },
  };
}

function sse(res, id, content, stopReason, model, usage = {}) {
  res.writeHead(200, {
    "content-type": "text/event-stream",
    "cache-control": "no-cache",
  });
  const send = (type, data) =>
    res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  send("message_start", {
    message: {
      ...message(id, [], null, model),
      usage: { input_tokens: 12, output_tokens: 1, ...usage },
    },
  });
  content.forEach((block, index) => {
    if (block.type === "text") {
      send("content_block_start", {
        index,
        content_block: { type: "text", text: "" },
      });
      send("content_block_delta", {
        index,
        delta: { type: "text_delta", text: block.text },
      });
    } else {
      send("content_block_start", {
        index,
        content_block: {
          type: "tool_use",
          id: block.id,
          name: block.name,
          input: {},
        },
      });
      send("content_block_delta", {
        index,
        delta: {
          type: "input_json_delta",
          partial_json: JSON.stringify(block.input),
        },
      });
    }
    send("content_block_stop", { index });
  });
  send("message_delta", {
    delta: { stop_reason: stopReason, stop_sequence: null },
    usage: { output_tokens: usage.output_tokens ?? 8 },
  });
  send("message_stop", {});
  res.end();
}

export async function startMessagesApi({ port = 0, fallback = "OK.", model = MODEL, usage = {} } = {}) {
  const rules = [];
  const requests = [];
  const arrivals = [];
  const toolNames = new Map(); // tool use id → tool name, for the results that come back
  let seq = 0;

  const server = await listenForJson({
    port,
    accepts: (path) => path.startsWith("/v1/messages"),
    notFound: { type: "error", error: { type: "not_found_error", message: "Not found" } },
    handle,
  });

  function handle(res, body, url) {
    if (url.pathname === "/v1/messages/count_tokens") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ input_tokens: 12 }));
      return;
    }
    requests.push(body);
    arrivals.push(performance.now());
    const conversation = Array.isArray(body.tools) && body.tools.length > 0;
    const user = lastUser(body, toolNames);
    let reply = { text: conversation ? fallback : "Stand-in" };
    if (conversation) {
      const i = rules.findIndex((r) =>
        r.after
          ? user.results.includes(r.after) &&
            r.turn.test(user.text + "\n" + history(body))
          : r.turn.test(user.text),
      );
      if (i >= 0) reply = rules.splice(i, 1)[0].reply;
    }
    setTimeout(() => answer(res, body, reply), reply.delay ?? 0);
  }

  function answer(res, body, reply) {
    const id = `msg_standin_${++seq}`;
    if (reply.error) {
      const {
        status = 500,
        type = "api_error",
        message: text = "Internal error",
      } = reply.error;
      res.writeHead(status, { "content-type": "application/json" });
      res.end(
        JSON.stringify({ type: "error", error: { type, message: text } }),
      );
      return;
    }
    const content = [];
    if (reply.text) content.push({ type: "text", text: reply.text });
    for (const tool of reply.tools ?? []) {
      const useId = `toolu_standin_${++seq}`;
      toolNames.set(useId, tool.name);
      content.push({
        type: "tool_use",
        id: useId,
        name: tool.name,
        input: tool.input ?? {},
      });
    }
    const stop = reply.tools?.length ? "tool_use" : "end_turn";
    if (body.stream) sse(res, id, content, stop, model, usage);
    else {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(message(id, content, stop, model, usage)));
    }
  }
  return {
    port: server.port,
    url: `http://127.0.0.1:${server.port}`,
    requests,
    arrivals,
    /** Adds a rule: `prompt` (text or RegExp) picks the turn; `reply.after` a tool's result in it. */
    on(prompt, reply) {
      rules.push({ turn: turnPattern(prompt), after: reply.after, reply });
    },
    /** Rules not used yet. */
    pending: () => rules.length,
    close: server.close,
  };
}

// The user texts of a conversation, so a rule for a turn's later step can still
// tell which turn it belongs to.
function history(body) {
  return (Array.isArray(body.messages) ? body.messages : [])
    .filter((m) => m?.role === "user")
    .map((m) => textOf(m.content))
    .join("\n");
}

// Run alone: `node server.mjs [port]` prints the port and answers every turn with "OK.".
if (import.meta.url === `file://${process.argv[1]}`) {
  const api = await startMessagesApi({ port: Number(process.argv[2] ?? 0) });
  console.log(api.port);
}
