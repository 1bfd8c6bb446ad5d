// The count beside a view in the sidebar: scheduled Up next items, new artifacts.
import { classNames } from "../../shell/format";
import type { View } from "../palette";
import type { artifactsPill } from "./badges";

export function ViewPill({
  kind,
  scheduled,
  artifacts,
}: {
  kind: View;
  scheduled: number;
  artifacts: ReturnType<typeof artifactsPill>;
}) {
  const pill = "rounded-full px-1.5 text-[11px] tabular-nums";
  if (kind === "queue" && scheduled > 0)
    return (
      <span
        data-view-pill
        title={`${scheduled} scheduled`}
        className={classNames(pill, "bg-brand-500/12 text-brand-700 dark:text-brand-300")}
      >
        {scheduled}
      </span>
    );
  if (kind === "artifacts" && artifacts)
    return (
      <span
        data-view-pill
        title={artifacts.title}
        className={classNames(pill, artifacts.fresh ? "bg-brand-500 font-semibold text-white" : "text-ink-3")}
      >
        {artifacts.text}
      </span>
    );
  return null;
}
