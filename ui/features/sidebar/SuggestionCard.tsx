// The offer to group agents that share a name into a project.
import type { GroupSuggestion } from "../order";

/** "a and b", "a, b, c", "a, b and 3 more". */
export function joinLabels(labels: readonly string[]): string {
  if (labels.length <= 2) return labels.join(" and ");
  if (labels.length === 3) return labels.join(", ");
  return `${labels[0]}, ${labels[1]} and ${labels.length - 2} more`;
}

export function SuggestionCard({
  s,
  onAccept,
  onDecline,
}: {
  s: GroupSuggestion;
  onAccept: (s: GroupSuggestion) => void;
  onDecline: (s: GroupSuggestion) => void;
}) {
  return (
    <div
      data-suggestion
      className="m-1 mb-2 rounded-lg border border-brand-500/30 bg-brand-500/5 p-2.5 text-xs text-ink-2"
    >
      <p className="font-semibold text-ink">Group them as “{s.name}”?</p>
      <p className="mt-0.5">{joinLabels(s.labels)} share a name. A project keeps them together.</p>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          onClick={() => onAccept(s)}
          className="rounded bg-brand-500 px-2 py-0.5 font-semibold text-white hover:bg-brand-600"
        >
          Create project
        </button>
        <button
          type="button"
          onClick={() => onDecline(s)}
          className="rounded px-2 py-0.5 hover:bg-black/5 dark:hover:bg-white/10"
        >
          Not now
        </button>
      </div>
    </div>
  );
}
