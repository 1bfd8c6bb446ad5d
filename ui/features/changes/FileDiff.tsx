import { ChevronDown, MessageSquare, Plus, X } from "lucide-react";
import { Fragment, useMemo, useState } from "react";
import { classNames } from "../../shell/format";
import { diffRows, rowAnchor, UNFOLD_LIMIT, type DiffRow, type FileChange, type ReviewNote } from "./model";

const LETTERS: Record<string, [string, string]> = {
  added: ["A", "text-green-600 dark:text-green-400"],
  deleted: ["D", "text-red-600 dark:text-red-400"],
  renamed: ["R", "text-brand-600 dark:text-brand-300"],
  modified: ["M", "text-amber-600 dark:text-amber-400"],
};

const ROW_TONE: Record<string, string> = {
  add: "bg-green-500/10 text-green-700 dark:text-green-300",
  del: "bg-red-500/10 text-red-700 dark:text-red-300",
  ctx: "",
};
const PREFIX: Record<string, string> = { add: "+", del: "\u2212", ctx: " " };

interface Props {
  file: FileChange;
  notes: ReviewNote[];
  onAdd: (note: Omit<ReviewNote, "id">) => void;
  onRemove: (id: string) => void;
}

export function FileDiff({ file, notes, onAdd, onRemove }: Props) {
  const rows = useMemo(() => diffRows(file.hunks), [file.hunks]);
  const [open, setOpen] = useState(() => rows.length <= UNFOLD_LIMIT);
  const [editing, setEditing] = useState<number | null>(null);
  const [letter, tone] = LETTERS[file.status] ?? LETTERS.modified;
  return (
    <section className="border-b border-line" data-file={file.path}>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="sticky top-0 z-10 flex w-full items-center gap-2 bg-canvas px-3 py-1.5 text-left text-[13px]"
      >
        <ChevronDown size={14} className={classNames("shrink-0 transition-transform", !open && "-rotate-90")} />
        <span className={classNames("w-3 shrink-0 font-semibold", tone)}>{letter}</span>
        <span className="min-w-0 flex-1 truncate font-mono">
          {file.from && <span className="text-ink-3">{file.from} → </span>}
          {file.path}
        </span>
        {notes.length > 0 && (
          <span className="rounded-full bg-brand-500 px-1.5 text-[11px] font-semibold text-white">{notes.length}</span>
        )}
        <span className="text-green-600 dark:text-green-400">+{file.additions}</span>
        <span className="text-red-600 dark:text-red-400">
          {"\u2212"}
          {file.deletions}
        </span>
      </button>
      {open && (
        <Body
          file={file}
          rows={rows}
          notes={notes}
          editing={editing}
          setEditing={setEditing}
          {...{ onAdd, onRemove }}
        />
      )}
    </section>
  );
}

function Body(p: {
  file: FileChange;
  rows: DiffRow[];
  notes: ReviewNote[];
  editing: number | null;
  setEditing: (i: number | null) => void;
  onAdd: Props["onAdd"];
  onRemove: Props["onRemove"];
}) {
  const muted = "px-4 py-2 text-[13px] text-ink-3";
  if (p.file.binary) return <p className={muted}>Binary file</p>;
  if (!p.file.hunks) return <p className={muted}>{p.file.truncated ? "Too large to show." : "No content changes."}</p>;
  return (
    <>
      <table className="w-full border-collapse font-mono text-[12px] leading-5">
        <tbody>
          {p.rows.map((row, i) => {
            if (row.kind === "hunk" || row.kind === "note")
              return (
                <tr key={i}>
                  <td
                    colSpan={4}
                    className={classNames(
                      "px-3",
                      row.kind === "hunk" ? "bg-brand-500/8 text-ink-3" : "text-ink-3 italic",
                    )}
                  >
                    {row.text}
                  </td>
                </tr>
              );
            const at = rowAnchor(row)!;
            const mine = p.notes.filter((n) => n.side === at.side && n.line === at.line);
            return (
              <Fragment key={i}>
                <tr className={classNames("group", ROW_TONE[row.kind])}>
                  <td className="w-10 pr-1 text-right text-ink-3 select-none">{row.old ?? ""}</td>
                  <td className="w-10 pr-1 text-right text-ink-3 select-none">{row.new ?? ""}</td>
                  <td className="w-5">
                    <button
                      type="button"
                      aria-label="Add a review note on this line"
                      title="Add a review note for the agent"
                      onClick={() => p.setEditing(i)}
                      className="grid size-4 place-items-center rounded bg-brand-500 text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
                    >
                      <Plus size={11} />
                    </button>
                  </td>
                  <td className="pr-3 whitespace-pre-wrap">
                    {PREFIX[row.kind]}
                    {row.text}
                  </td>
                </tr>
                {mine.map((n) => (
                  <tr key={n.id}>
                    <td colSpan={4} className="px-3 py-1">
                      <div className="flex items-start gap-2 rounded-md border border-brand-300 bg-brand-50 px-2 py-1 font-sans text-[13px] text-ink dark:border-brand-800 dark:bg-brand-950">
                        <MessageSquare size={13} className="mt-0.5 shrink-0 text-brand-500" />
                        <span className="flex-1 whitespace-pre-wrap">{n.text}</span>
                        <button type="button" aria-label="Remove this note" onClick={() => p.onRemove(n.id)}>
                          <X size={13} />
                        </button>
                      </div>
                    </td>
                  </tr>
                ))}
                {p.editing === i && (
                  <tr>
                    <td colSpan={4} className="px-3 py-1">
                      <NoteEditor
                        onCancel={() => p.setEditing(null)}
                        onSave={(text) => {
                          p.onAdd({ path: p.file.path, side: at.side, line: at.line, code: row.text, text });
                          p.setEditing(null);
                        }}
                      />
                    </td>
                  </tr>
                )}
              </Fragment>
            );
          })}
        </tbody>
      </table>
      {p.file.truncated && <p className={muted}>The rest of this file&apos;s diff is cut.</p>}
    </>
  );
}

function NoteEditor({ onCancel, onSave }: { onCancel: () => void; onSave: (text: string) => void }) {
  const [text, setText] = useState("");
  const blank = text.trim() === "";
  return (
    <div className="font-sans">
      <textarea
        autoFocus
        value={text}
        placeholder="What should the agent change here?"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          // The page's shortcuts must not see typing in a note.
          e.stopPropagation();
          if (e.key === "Escape") {
            e.preventDefault();
            onCancel();
          } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey) && !blank) {
            e.preventDefault();
            onSave(text);
          }
        }}
        className="block min-h-16 w-full rounded-md border border-line-strong bg-canvas px-2 py-1 text-[13px] text-ink"
      />
      <div className="mt-1 flex items-center gap-2 text-[12px]">
        <span className="flex-1 text-ink-3">Ctrl+Enter to add · sent with the others</span>
        <button type="button" onClick={onCancel} className="rounded px-2 py-0.5 text-ink-2 hover:bg-black/5">
          Cancel
        </button>
        <button
          type="button"
          disabled={blank}
          onClick={() => onSave(text)}
          className="rounded bg-brand-500 px-2 py-0.5 font-semibold text-white disabled:opacity-40"
        >
          Add note
        </button>
      </div>
    </div>
  );
}
