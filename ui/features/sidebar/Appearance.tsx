// A project's colour and logo, chosen in a popover loaded on its first opening:
// the swatches, any colour through the system picker, and a logo taken from a
// website's icon.
import { useEffect, useRef, useState, type RefObject } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { useEscape } from "../parts";
import { SPACE_COLORS, type SidebarSpace } from "../order";

export { SpaceLogo } from "./SpaceLogo";

export interface AppearanceProps {
  space: SidebarSpace;
  /** The logo button: a press on it toggles the popover instead of closing it here. */
  anchor: RefObject<HTMLElement | null>;
  onChange: (patch: { color?: string; icon?: string | null }) => void;
  onClose: () => void;
}

export function AppearancePopover({ space, anchor, onChange, onClose }: AppearanceProps) {
  const box = useRef<HTMLDivElement>(null);
  const [site, setSite] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEscape(onClose);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (box.current?.contains(t) || anchor.current?.contains(t)) return;
      onClose();
    };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [anchor, onClose]);
  const use = async () => {
    if (!site.trim() || busy) return;
    setBusy(true);
    setError(null);
    try {
      onChange({ icon: await invoke("fetch_favicon", { url: site.trim() }) });
      setSite("");
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div
      ref={box}
      role="dialog"
      aria-label={`${space.name}'s color and logo`}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => e.stopPropagation()}
      className="absolute top-8 left-1 z-30 w-[232px] rounded-lg border border-line bg-canvas p-2.5 text-xs text-ink shadow-lg"
    >
      <div className="grid grid-cols-6 gap-1.5">
        {SPACE_COLORS.map((c) => (
          <button
            key={c}
            type="button"
            aria-label={`Color ${c}`}
            title={`Color ${c}`}
            onClick={() => onChange({ color: c })}
            className={classNames(
              "size-6 rounded-full",
              space.color.toLowerCase() === c && "ring-2 ring-ink ring-offset-2 ring-offset-canvas",
            )}
            style={{ background: c }}
          />
        ))}
        <label
          title="Any color"
          className="relative grid size-6 cursor-pointer place-items-center overflow-hidden rounded-full border border-dashed border-line-strong text-ink-3"
        >
          +
          <input
            type="color"
            aria-label="Any color"
            value={/^#[0-9a-f]{6}$/i.test(space.color) ? space.color : "#6366f1"}
            onChange={(e) => onChange({ color: e.target.value })}
            className="absolute inset-0 cursor-pointer opacity-0"
          />
        </label>
      </div>
      <div className="mt-3 flex items-center justify-between">
        <span className="font-semibold">Logo</span>
        {space.icon && (
          <button
            type="button"
            onClick={() => onChange({ icon: null })}
            className="text-brand-600 hover:underline dark:text-brand-300"
          >
            Remove
          </button>
        )}
      </div>
      <form
        className="mt-1 flex gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          void use();
        }}
      >
        <input
          value={site}
          onChange={(e) => setSite(e.target.value)}
          placeholder="example.com"
          className="min-w-0 flex-1 rounded border border-line bg-transparent px-1.5 py-0.5 outline-none focus:border-brand-500"
        />
        <button
          type="submit"
          disabled={busy || !site.trim()}
          className="rounded bg-brand-500 px-2 py-0.5 font-semibold text-white hover:bg-brand-600 disabled:opacity-60"
        >
          {busy ? "…" : "Use"}
        </button>
      </form>
      <p className={classNames("mt-1", error ? "text-red-600 dark:text-red-400" : "text-ink-3")}>
        {error ?? "Its website's icon becomes the project's logo."}
      </p>
    </div>
  );
}
