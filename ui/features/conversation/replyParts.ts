// A turn's reply and its tool calls in the order they were written: each call
// carries how many bytes of the reply (UTF-8) came before it.
import type { ToolCall } from "./transcript";

export type ReplyPart = { text: string } | { tools: ToolCall[] };

/** Where `bytes` bytes of the text's UTF-8 end, as an index into the string. */
function indexOfByte(text: string, bytes: number): number {
  let b = 0;
  for (let i = 0; i < text.length; i++) {
    if (b >= bytes) return i;
    const c = text.charCodeAt(i);
    if (c < 0x80) b += 1;
    else if (c < 0x800) b += 2;
    else if (c >= 0xd800 && c < 0xdc00) {
      b += 4;
      i++;
    } else b += 3;
  }
  return text.length;
}

/**
 * The reply cut where calls were made, with the calls in between. `shown` is
 * the reply as drawn (possibly cut short): calls made past its end follow it.
 */
export function replyParts(reply: string, shown: string, tools: ToolCall[]): ReplyPart[] {
  const parts: ReplyPart[] = [];
  let at = 0;
  for (const call of tools) {
    const cut = Math.min(indexOfByte(reply, call.replyAt ?? 0), shown.length);
    const text = shown.slice(at, cut).trim();
    if (text) parts.push({ text });
    at = Math.max(at, cut);
    const last = parts.at(-1);
    if (last && "tools" in last) last.tools.push(call);
    else parts.push({ tools: [call] });
  }
  const rest = shown.slice(at).trim();
  if (rest) parts.push({ text: rest });
  return parts;
}
