// What the local API stand-ins share: a loopback server that reads each request's
// JSON body, and the pattern a scripted rule's prompt stands for.
import http from "node:http";

/**
 * Listens on the loopback (`port` 0: any free one) and hands each POST whose path
 * `accepts` to `handle(res, body, url)`, its body parsed (an unreadable one as an
 * empty request); any other request gets 404 with `notFound` as its JSON body.
 */
export async function listenForJson({ port = 0, accepts, notFound, handle }) {
  const server = http.createServer((req, res) => {
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (raw += d));
    req.on("end", () => {
      const url = new URL(req.url, "http://127.0.0.1");
      if (req.method !== "POST" || !accepts(url.pathname)) {
        res.writeHead(404, { "content-type": "application/json" });
        res.end(JSON.stringify(notFound));
        return;
      }
      let body = {};
      try {
        body = JSON.parse(raw);
      } catch {
        /* answered as an empty request */
      }
      handle(res, body, url);
    });
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return { port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A rule's `prompt` as a pattern: a RegExp as it is, a text found anywhere in the turn. */
export const turnPattern = (prompt) =>
  prompt instanceof RegExp ? prompt : new RegExp(prompt.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
