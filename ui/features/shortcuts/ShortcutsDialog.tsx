import { Modal } from "../parts";
import { shortcutGroups } from "./table";

export function KeyCap({ text }: { text: string }) {
  return (
    <kbd className="inline-flex h-[18px] min-w-[18px] items-center justify-center rounded border border-line-strong px-1 font-sans text-[11px] text-ink-2">
      {text}
    </kbd>
  );
}

function Combo({ caps }: { caps: string[] }) {
  return (
    <span className="inline-flex gap-0.5">
      {caps.map((c, i) => (
        <KeyCap key={i} text={c} />
      ))}
    </span>
  );
}

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal
      label="Keyboard shortcuts"
      top="10vh"
      className="flex max-h-[78vh] w-[640px] max-w-[94vw] flex-col"
      onClose={onClose}
    >
      <div className="flex items-center justify-between border-b border-line px-5 py-3">
        <h2 className="text-[15px] font-semibold">Keyboard shortcuts</h2>
        <button
          type="button"
          onClick={onClose}
          className="rounded px-2 py-1 text-sm text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
        >
          Close
        </button>
      </div>
      <div className="overflow-y-auto px-5 py-3">
        {shortcutGroups().map((g) => (
          <section key={g.title} className="mb-3">
            <h3 className="mb-1 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">{g.title}</h3>
            <ul className="rounded-lg border border-line">
              {g.items.map((item) => (
                <li key={item.id} className="flex gap-3 border-b border-line px-3 py-1.5 text-[13px] last:border-b-0">
                  <span className="flex w-[190px] shrink-0 flex-wrap items-center gap-1 text-[11px] text-ink-3">
                    {item.keys.map((k, i) => {
                      const range = k.length === 1 && k[0] === "…";
                      const sep = i > 0 && !range && item.keys[i - 1][0] !== "…" ? "or" : null;
                      return (
                        <span key={i} className="inline-flex items-center gap-1">
                          {sep}
                          {range ? "to" : <Combo caps={k} />}
                        </span>
                      );
                    })}
                  </span>
                  <span className="text-ink-2">{item.description}</span>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
    </Modal>
  );
}
