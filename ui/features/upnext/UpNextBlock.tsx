// The agent pane's Up next block: the agent's pending items with their state,
// and the form that queues a prompt or command, after a condition or at a time.
import { closestCenter, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors } from "@dnd-kit/core";
import { restrictToParentElement, restrictToVerticalAxis } from "@dnd-kit/modifiers";
import {
  arrayMove,
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Pause, Pencil, Play, Trash2, X, Zap } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import type { AgentRow } from "../agents";
import { conditionLabel, pendingItems, sentEntries, type QueueView } from "./labels";
import { hasTimeTrigger, runNowPending, type QueueItem, type Trigger } from "./rules";
import {
  addItem,
  EMPTY_QUEUE,
  newItemId,
  patchItem,
  removeItem,
  reorderItems,
  saveQueueEdit,
  setPaused,
  type Queue,
  type QueueEdit,
} from "./save";
import { classifyPrompt, itemStates, suggestCommands, type QueueCommand } from "./states";
import { defaultOneOff, TriggerEditor } from "./TriggerEditor";
import { writeToTerminal } from "../terminal";
import { InlineCode } from "../parts";

const CLOCK_MS = 30_000;

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const t = setInterval(tick, CLOCK_MS);
    document.addEventListener("visibilitychange", tick);
    return () => {
      clearInterval(t);
      document.removeEventListener("visibilitychange", tick);
    };
  }, []);
  return now;
}

const commandsOf = (a: AgentRow) => (a.session as { queueCommands?: QueueCommand[] } | undefined)?.queueCommands;

/** A text area that offers the session's commands and says why a text cannot be queued. */
/**
 * An empty field grows to show its whole placeholder (a long agent name wraps it
 * past two lines), rather than cutting it with a scrollbar.
 */
function useFitPlaceholder(value: string, placeholder: string | undefined) {
  const box = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const fit = () => {
      el.style.height = "";
      if (el.value || el.scrollHeight <= el.clientHeight) return;
      el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    // A new width wraps the placeholder anew; the height this sets is no cause.
    let width = el.clientWidth;
    const ro = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fit();
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [value, placeholder]);
  return box;
}

export function PromptEditor({
  value,
  onChange,
  onSubmit,
  onCancel,
  commands,
  placeholder,
  rows,
  autoFocus,
  whereElse,
  onReloadPlugins,
}: {
  value: string;
  onChange: (v: string) => void;
  onSubmit: () => void;
  onCancel?: () => void;
  commands: QueueCommand[] | undefined;
  placeholder?: string;
  rows?: number;
  autoFocus?: boolean;
  /** The other agents that have a command of this name. */
  whereElse?: (name: string) => string[];
  onReloadPlugins?: () => void;
}) {
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [hi, setHi] = useState(0);
  const box = useFitPlaceholder(value, placeholder);
  useEffect(() => setHi(0), [value]);
  let list = dismissed === value ? [] : suggestCommands(commands, value);
  if (list.length === 1 && `/${list[0].name}` === value) list = [];
  const c = classifyPrompt(value, commands);
  const showError =
    !!value.trim() && c.kind === "rejected" && value.trim() !== "/" && !(list.length && !/\s/.test(value));
  const pick = (name: string) => onChange(`/${name} `);
  const elsewhere = (name: string) => {
    const names = name && whereElse ? whereElse(name) : [];
    if (!names.length) return "";
    return ` It is a command of ${names.slice(0, 2).join(", ")}${names.length > 2 ? "…" : ""}: queue it there.`;
  };
  return (
    <div className="relative">
      <textarea
        ref={box}
        autoFocus={autoFocus}
        rows={rows ?? (value.includes("\n") ? 3 : 2)}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (list.length) {
            if (e.key === "ArrowDown" || e.key === "ArrowUp") {
              e.preventDefault();
              setHi((h) => (h + (e.key === "ArrowDown" ? 1 : list.length - 1)) % list.length);
              return;
            }
            if (e.key === "Tab" || (e.key === "Enter" && !e.metaKey && !e.ctrlKey)) {
              e.preventDefault();
              pick(list[hi].name);
              return;
            }
            if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              setDismissed(value);
              return;
            }
          }
          if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
            e.preventDefault();
            if (value.trim() && c.kind !== "rejected") onSubmit();
          } else if (e.key === "Escape" && onCancel) {
            e.stopPropagation();
            onCancel();
          }
        }}
        className={classNames(
          "w-full resize-none rounded-md border bg-panel px-2 py-1 text-[13px] text-ink outline-none",
          value.trim().startsWith("/") && "font-mono text-xs",
          showError ? "border-red-500" : "border-line focus:border-brand-500",
        )}
      />
      {!!list.length && (
        <ul
          role="listbox"
          className="absolute inset-x-0 top-full z-20 mt-1 rounded-md border border-line-strong bg-canvas py-1 shadow-lg"
        >
          {list.map((s, i) => (
            <li
              key={s.name}
              role="option"
              aria-selected={i === hi}
              onMouseEnter={() => setHi(i)}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(s.name);
              }}
              className={classNames("cursor-default px-2 py-1 text-[12px]", i === hi && "bg-brand-500/10")}
            >
              <span className="font-mono text-ink">/{s.name}</span>
              {s.kind === "skill" && (
                <span className="ml-1 rounded bg-panel-2 px-1 text-[10px] text-ink-3">prompt</span>
              )}
              {s.description && <span className="ml-2 text-ink-3">{s.description}</span>}
            </li>
          ))}
        </ul>
      )}
      {showError && c.kind === "rejected" && (
        <p className="mt-1 text-[12px] text-red-600 dark:text-red-400">
          {c.reason}
          {elsewhere(c.name)}
        </p>
      )}
      {showError && !commands && onReloadPlugins && (
        <button
          type="button"
          onClick={onReloadPlugins}
          className="mt-1 rounded border border-line px-2 py-0.5 text-[12px] text-ink-2"
        >
          Type /reload-plugins in its terminal
        </button>
      )}
    </div>
  );
}

interface BlockProps {
  agent: AgentRow;
  entry?: QueueView;
  agents: readonly AgentRow[];
  onError: (text: string) => void;
}

export function UpNextBlock({ agent, entry, agents, onError }: BlockProps) {
  const now = useClock();
  const latest = useRef(entry);
  latest.current = entry;
  const queue = (entry?.queue ?? EMPTY_QUEUE) as Queue;
  const pending = pendingItems(entry);
  const sent = sentEntries(entry);
  const states = itemStates(pending, !!queue.paused, agent, agents, sent, now);
  const commands = commandsOf(agent);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const save = (edit: QueueEdit) =>
    saveQueueEdit(agent.id, () => latest.current?.queue as Queue | undefined, edit).catch((e: unknown) =>
      onError(String(e)),
    );

  if (agent.unplugged)
    return (
      <p className="text-ink-3">
        Up next needs the Korvane plugin in this session: it is the plugin that submits queued prompts.
      </p>
    );
  return (
    <div data-upnext-block className="space-y-2">
      {!!pending.length && (
        <div className="flex items-center justify-between text-[12px] text-ink-3">
          <span>One prompt per idle turn; commands too</span>
          <button
            type="button"
            title={queue.paused ? "Resume the queue" : "Pause the queue"}
            className="rounded border border-line px-1.5 py-0.5 text-ink-2"
            onClick={() => save(setPaused(!queue.paused))}
          >
            {queue.paused ? "Paused" : "Pause"}
          </button>
        </div>
      )}
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        modifiers={[restrictToVerticalAxis, restrictToParentElement]}
        onDragEnd={(e) => {
          if (!e.over || e.over.id === e.active.id) return;
          const ids = pending.map((i) => i.id);
          const moved = arrayMove(ids, ids.indexOf(String(e.active.id)), ids.indexOf(String(e.over.id)));
          void save(reorderItems(moved));
        }}
      >
        <SortableContext items={pending.map((i) => i.id)} strategy={verticalListSortingStrategy}>
          <ol className="space-y-1.5">
            {pending.map((item, i) => (
              <ItemRow
                key={item.id}
                n={i + 1}
                item={item}
                state={states.get(item.id)}
                condition={conditionLabel(item.after, agents, item, sent, now)}
                commands={commands}
                runNow={runNowPending(item, sent)}
                onSave={(patch) => save(patchItem(item.id, patch))}
                onDelete={() => save(removeItem(item.id))}
              />
            ))}
          </ol>
        </SortableContext>
      </DndContext>
      <AddForm agent={agent} agents={agents} commands={commands} now={now} onAdd={(item) => save(addItem(item))} />
    </div>
  );
}

function ItemRow({
  n,
  item,
  state,
  condition,
  commands,
  runNow,
  onSave,
  onDelete,
}: {
  n: number;
  item: QueueItem;
  state?: { kind: string; label: string };
  condition: string;
  commands: QueueCommand[] | undefined;
  runNow: boolean;
  onSave: (patch: Partial<QueueItem>) => void;
  onDelete: () => void;
}) {
  const [editing, setEditing] = useState<string | null>(null);
  const head = state?.kind === "next";
  const commit = () => {
    const t = (editing ?? "").trim();
    setEditing(null);
    if (t && t !== item.text && classifyPrompt(t, commands).kind !== "rejected") onSave({ text: t });
  };
  const icon =
    "grid size-6 place-items-center rounded text-ink-3 hover:bg-black/5 hover:text-ink dark:hover:bg-white/10";
  const sort = useSortable({ id: item.id });
  return (
    <li
      ref={sort.setNodeRef}
      style={{ transform: CSS.Translate.toString(sort.transform), transition: sort.transition }}
      data-upnext-item={item.id}
      className={classNames(
        "rounded-md border bg-canvas px-2 py-1.5",
        sort.isDragging && "relative z-10 shadow-lg ring-2 ring-brand-500",
        head ? "border-brand-500/60" : "border-line",
        item.paused && "opacity-60",
      )}
      onBlur={(e) => editing !== null && !e.currentTarget.contains(e.relatedTarget as Node) && commit()}
    >
      <div className="flex items-start gap-2">
        <span
          {...sort.attributes}
          {...sort.listeners}
          title="Drag to reorder"
          className="mt-0.5 w-4 shrink-0 cursor-grab text-right text-[11px] text-ink-3 tabular-nums"
        >
          {n}
        </span>
        <div className="min-w-0 flex-1">
          {editing !== null ? (
            <PromptEditor
              autoFocus
              value={editing}
              onChange={setEditing}
              onSubmit={commit}
              onCancel={() => setEditing(null)}
              commands={commands}
              rows={3}
            />
          ) : (
            <p
              onDoubleClick={() => setEditing(item.text ?? "")}
              className={classNames(
                "line-clamp-3 text-[13px] text-ink",
                item.text?.startsWith("/") && "font-mono text-xs",
              )}
            >
              {item.text?.startsWith("/") ? item.text : <InlineCode text={item.text ?? ""} />}
            </p>
          )}
        </div>
        <span className="flex shrink-0">
          {!runNow && (
            <button
              type="button"
              title="Run now (as soon as the agent is idle)"
              className={icon}
              onClick={() => onSave({ runNowAt: Date.now(), paused: false })}
            >
              <Zap size={12} />
            </button>
          )}
          <button
            type="button"
            title={item.paused ? "Resume this item" : "Pause this item"}
            className={icon}
            onClick={() => onSave({ paused: !item.paused })}
          >
            {item.paused ? <Play size={12} /> : <Pause size={12} />}
          </button>
          <button type="button" title="Edit" className={icon} onClick={() => setEditing(item.text ?? "")}>
            <Pencil size={12} />
          </button>
          <button type="button" title="Delete" className={icon} onClick={onDelete}>
            <Trash2 size={12} />
          </button>
        </span>
      </div>
      <div className="mt-1 flex flex-wrap items-center gap-1.5 pl-6 text-[11px]">
        {condition && (
          <span
            className={classNames(
              "flex items-center gap-1 rounded-full px-2 py-0.5",
              hasTimeTrigger(item) ? "bg-brand-500/10 text-brand-700 dark:text-brand-300" : "bg-panel-2 text-ink-2",
            )}
          >
            {condition}
            <button
              type="button"
              title={hasTimeTrigger(item) ? "Remove the schedule" : "Remove condition"}
              onClick={() => onSave({ after: null })}
            >
              <X size={10} />
            </button>
          </span>
        )}
        {state?.label && (
          <span
            data-state={state.kind}
            className={classNames(
              head
                ? "rounded border border-brand-500/50 px-1 font-semibold text-brand-700 dark:text-brand-300"
                : "text-ink-3",
            )}
          >
            {state.label}
          </span>
        )}
      </div>
    </li>
  );
}

function AddForm({
  agent,
  agents,
  commands,
  now,
  onAdd,
}: {
  agent: AgentRow;
  agents: readonly AgentRow[];
  commands: QueueCommand[] | undefined;
  now: number;
  onAdd: (item: QueueItem) => void;
}) {
  const [text, setText] = useState("");
  const [after, setAfter] = useState<Trigger | null>(null);
  const [panel, setPanel] = useState<"after" | "schedule" | null>(null);
  const others = agents.filter((a) => a.id !== agent.id && a.status !== "ended");
  const passed = after?.kind === "time" && typeof after.at === "number" && after.at <= Date.now();
  const rejected = classifyPrompt(text, commands).kind === "rejected";
  const canAdd = !!text.trim() && !rejected && !passed;
  const add = () => {
    if (!canAdd) return;
    const at = Date.now();
    onAdd({
      id: newItemId(),
      text: text.trim(),
      createdAt: at,
      ...(after ? { after } : {}),
      ...(after?.kind === "schedule" ? { armedAt: at } : {}),
    });
    setText("");
    setAfter(null);
    setPanel(null);
  };
  const chip = "rounded-md border border-line px-2 py-0.5 text-[12px] text-ink-2";
  const timed = after?.kind === "time" || after?.kind === "schedule";
  return (
    <div data-upnext-add className="space-y-1.5 border-t border-line pt-2">
      <PromptEditor
        value={text}
        onChange={setText}
        onSubmit={add}
        commands={commands}
        whereElse={(name) => others.filter((a) => commandsOf(a)?.some((c) => c.name === name)).map((a) => a.name)}
        onReloadPlugins={agent.attachable ? () => void writeToTerminal(agent.id, "/reload-plugins") : undefined}
        placeholder={`Queue a prompt or /command for ${agent.name}…`}
      />
      <div className="flex flex-wrap items-center gap-1.5">
        <button
          type="button"
          className={chip}
          onClick={() => {
            if (panel === "after") return setPanel(null);
            if (timed) setAfter(null);
            setPanel("after");
          }}
        >
          {after?.kind === "session-idle" ? conditionLabel(after, agents, { id: "" }, [], now) : "Run after…"}
        </button>
        <button
          type="button"
          className={chip}
          onClick={() => {
            if (panel === "schedule") return setPanel(null);
            if (!timed) setAfter({ kind: "time", at: defaultOneOff(Date.now()) });
            setPanel("schedule");
          }}
        >
          {timed ? conditionLabel(after, agents, { id: "", after, createdAt: Date.now() }, [], now) : "Schedule…"}
        </button>
        <span className="ml-auto text-[11px] text-ink-3">Ctrl+Enter</span>
        <button
          type="button"
          disabled={!canAdd}
          onClick={add}
          className="rounded-md bg-brand-500 px-2.5 py-0.5 text-[12px] font-semibold text-white disabled:opacity-40"
        >
          Add
        </button>
      </div>
      {panel === "after" && (
        <div className="space-y-1 rounded-md border border-line p-2 text-[12px]">
          <p className="font-semibold text-ink-2">Run after…</p>
          <label className="flex items-center gap-1.5">
            <input type="radio" checked={!after} onChange={() => setAfter(null)} /> No condition
          </label>
          {!!others.length && <p className="text-ink-3">Another agent finishes its turn</p>}
          {others.map((a) => (
            <label key={a.id} className="flex items-center gap-1.5">
              <input
                type="radio"
                checked={after?.kind === "session-idle" && after.sessionId === a.id}
                onChange={() => setAfter({ kind: "session-idle", sessionId: a.id })}
              />
              {a.name}
            </label>
          ))}
        </div>
      )}
      {panel === "schedule" && timed && after && (
        <div className="space-y-1 rounded-md border border-line p-2 text-[12px]">
          <TriggerEditor value={after} onChange={setAfter} />
          {passed && <p className="text-red-600 dark:text-red-400">That time has passed.</p>}
        </div>
      )}
    </div>
  );
}
