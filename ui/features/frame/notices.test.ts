import { describe, expect, it } from "vitest";
import { schedulerFailure } from "./useNoticeEvents";

describe("scheduler failure toast", () => {
  it.each([
    ["The session's folder /w no longer exists.", "The session's folder /w no longer exists. Korvane retries"],
    ["claude exited", "claude exited. Korvane retries"],
    [undefined, "unknown error. Korvane retries"],
  ])("%s", (error, text) => {
    const toast = schedulerFailure("fix-login", error);
    expect(toast).toContain(`for its scheduled item: ${text}`);
    expect(toast).not.toMatch(/\.\./);
  });
});
