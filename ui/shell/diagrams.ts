// The diagram renderer is loaded only when the first diagram must be drawn; the
// load is kept, so later diagrams reuse it and a failed load is not retried.
type Mermaid = (typeof import("mermaid"))["default"];

let load: Promise<Mermaid> | null = null;

export function loadDiagramRenderer(): Promise<Mermaid> {
  return (load ??= import("mermaid").then((m) => {
    m.default.initialize({ startOnLoad: false, securityLevel: "strict" });
    return m.default;
  }));
}
