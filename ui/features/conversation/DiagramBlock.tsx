import { useEffect, useId, useState } from "react";
import { renderDiagram } from "../../shell/diagrams";

function prefersDark(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

/** A mermaid diagram, drawn in strict mode with the renderer loaded on first use. */
export function DiagramBlock({ code, className }: { code: string; className?: string }) {
  const uid = useId().replace(/[^A-Za-z0-9]/g, "");
  const [dark, setDark] = useState(prefersDark);
  const [state, setState] = useState<{ svg?: string; error?: string }>({});
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const mq = matchMedia("(prefers-color-scheme: dark)");
    const on = () => setDark(mq.matches);
    mq.addEventListener("change", on);
    return () => mq.removeEventListener("change", on);
  }, []);
  useEffect(() => {
    let live = true;
    setState({});
    renderDiagram(`m${uid}-${dark ? "d" : "l"}`, code, { dark, fontFamily: "Outfit Variable, sans-serif" })
      .then((svg) => {
        if (live) setState({ svg });
      })
      .catch((e: unknown) => live && setState({ error: e instanceof Error ? e.message : String(e) }));
    return () => {
      live = false;
    };
  }, [code, dark, uid]);
  if (state.error) return <pre className={`whitespace-pre-wrap text-red-400 ${className ?? ""}`}>{state.error}</pre>;
  if (!state.svg) return <p className={`text-ink-3 ${className ?? ""}`}>Drawing diagram…</p>;
  // Drawn in strict mode and sanitised again (see renderDiagram): drawing only.
  return (
    <div
      className={`korvane-mermaid flex justify-center ${className ?? ""}`}
      dangerouslySetInnerHTML={{ __html: state.svg }}
    />
  );
}
