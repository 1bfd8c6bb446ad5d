// A local stand-in of the Responses API (POST /v1/responses), so the real Codex
// command line runs whole turns offline. Codex reaches it through a model
// provider of its config (`base_url` on the loopback, `wire_api = "responses"`).
//
//   const api = await startResponsesApi();
//   api.on("fix it", { text: "Fixed." });
//
// A rule answers the request whose latest user text contains `prompt`, once, in
// the order added; any other request gets `fallback`. Replies are streamed as
// server-sent events, the way Codex asks for them. `requests` holds every body.
import { listenForJson, turnPattern } from "../api_stand_in.mjs";

function userText(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  for (let i = input.length - 1; i >= 0; i--) {
    const item = input[i];
    if (item?.role !== "user") continue;
    const content = Array.isArray(item.content) ? item.content : [];
    return content
      .filter((c) => typeof c?.text === "string")
      .map((c) => c.text)
      .join("\n");
  }
  return "";
}

export async function startResponsesApi({ port = 0, fallback = "OK." } = {}) {
  const rules = [];
  const requests = [];
  let seq = 0;
  const server = await listenForJson({
    port,
    accepts: (path) => path.endsWith("/responses"),
    notFound: { error: { type: "not_found", message: "Not found" } },
    handle(res, body) {
      requests.push(body);
      const text = userText(body);
      const i = rules.findIndex((r) => r.turn.test(text));
      const reply = i >= 0 ? rules.splice(i, 1)[0].reply : { text: fallback };
      answer(res, reply);
    },
  });

  function answer(res, reply) {
    const id = `resp_standin_${++seq}`;
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
    const send = (type, data) => res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
    send("response.created", { response: { id, object: "response", status: "in_progress", output: [] } });
    const item = {
      type: "message",
      id: `msg_standin_${seq}`,
      role: "assistant",
      status: "completed",
      content: [{ type: "output_text", text: reply.text, annotations: [] }],
    };
    send("response.output_item.added", { output_index: 0, item: { ...item, status: "in_progress", content: [] } });
    send("response.output_text.delta", { output_index: 0, content_index: 0, item_id: item.id, delta: reply.text });
    send("response.output_item.done", { output_index: 0, item });
    send("response.completed", {
      response: {
        id,
        object: "response",
        status: "completed",
        output: [item],
        usage: {
          input_tokens: 12,
          input_tokens_details: { cached_tokens: 0 },
          output_tokens: 8,
          output_tokens_details: { reasoning_tokens: 0 },
          total_tokens: 20,
        },
      },
    });
    res.end();
  }

  return {
    port: server.port,
    url: `http://127.0.0.1:${server.port}/v1`,
    requests,
    /** Adds a rule: `prompt` (text or RegExp) picks the turn. */
    on(prompt, reply) {
      rules.push({ turn: turnPattern(prompt), reply });
    },
    close: server.close,
  };
}
