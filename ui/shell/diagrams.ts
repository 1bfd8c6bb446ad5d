// The diagram renderer is loaded only when the first diagram must be drawn; the
// load is kept, so later diagrams reuse it and a failed load is not retried.
// A diagram's text comes from a transcript or an agent's artifact: it is drawn
// in the renderer's strict mode with plain-text labels, and what it draws is
// sanitised again before the page takes it, so no markup of that text (an
// <img onerror>, a link, a script) ever reaches the page's document.
import DOMPurify from "dompurify";

type Mermaid = (typeof import("mermaid"))["default"];

const STRICT = { startOnLoad: false, securityLevel: "strict", htmlLabels: false } as const;

let load: Promise<Mermaid> | null = null;

export function loadDiagramRenderer(): Promise<Mermaid> {
  return (load ??= import("mermaid").then((m) => {
    m.default.initialize(STRICT);
    return m.default;
  }));
}

/** Only drawing survives: no script, handler, link or embedded document. */
export function sanitizeDiagram(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ["style"],
    FORBID_TAGS: ["a", "foreignObject", "image", "use"],
  });
}

/** Draws `code` as SVG text safe to put in the page. */
export async function renderDiagram(id: string, code: string, look: { dark: boolean; fontFamily: string }) {
  const m = await loadDiagramRenderer();
  m.initialize({ ...STRICT, theme: look.dark ? "dark" : "default", fontFamily: look.fontFamily });
  const { svg } = await m.render(id, code.trim());
  return sanitizeDiagram(svg);
}
