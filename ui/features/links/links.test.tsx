// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { hostOf, isTrusted, LinkConfirm, openLink, trustedHosts } from ".";

const invoke = vi.fn();
const hostCall = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/bridge", () => ({ hostCall: (...a: unknown[]) => hostCall(...a), transportKind: () => "webkit" }));

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset().mockResolvedValue(null);
  hostCall.mockReset().mockResolvedValue(null);
});

describe("link policy", () => {
  it.each<[string, string[], boolean]>([
    ["docs.example.com", ["example.com"], true],
    ["example.com", ["example.com"], true],
    ["badexample.com", ["example.com"], false],
    ["", ["example.com"], false],
  ])("host %j trusted by %j: %s", (host, list, want) => expect(isTrusted(host, list)).toBe(want));

  it.each<[string, string]>([
    ["https://Docs.Example.COM/x", "docs.example.com"],
    ["mailto:a@b.c", ""],
    ["not a url", ""],
  ])("host of %s", (url, host) => expect(hostOf(url)).toBe(host));

  it("opens trusted links at once, asks for others, and does nothing without a host", async () => {
    localStorage.setItem("korvane.trustedLinkHosts", JSON.stringify(["example.com"]));
    const asked = vi.fn();
    window.addEventListener("korvane:open-link", asked);
    openLink("https://a.EXAMPLE.com/p");
    await vi.waitFor(() => expect(hostCall).toHaveBeenCalledWith("open_url", { url: "https://a.EXAMPLE.com/p" }));
    openLink("mailto:x@y.z");
    openLink("file:///etc/passwd");
    expect(asked).not.toHaveBeenCalled();
    openLink("https://other.org/");
    expect(asked).toHaveBeenCalledTimes(1);
    window.removeEventListener("korvane:open-link", asked);
  });

  it("confirms the latest link and trusts its host on request", async () => {
    render(<LinkConfirm />);
    act(() => {
      openLink("https://first.org/");
      openLink("https://claude.ai/chat/1");
    });
    expect(screen.getByText("Open a link to claude.ai?")).toBeTruthy();
    fireEvent.click(screen.getByText("Open and Trust claude.ai"));
    expect(trustedHosts()).toEqual(["claude.ai"]);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("browser_open", { url: "https://claude.ai/chat/1" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
