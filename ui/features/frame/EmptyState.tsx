// The main area when there is no agent to show.
import { PluginInstallPanel } from "../plugin";
import { UnderwayPill } from "../underway";

export function EmptyState({ pluginInstalled, onStart }: { pluginInstalled: boolean; onStart: () => void }) {
  return (
    <div data-empty className="relative flex h-full flex-col items-center justify-center gap-3 px-8 text-center">
      <div className="absolute top-3 right-3">
        <UnderwayPill />
      </div>
      <img src="/icon.png" alt="" width={64} height={64} className="rounded-2xl opacity-90" />
      <h1 className="text-lg font-semibold">
        {pluginInstalled ? "Your fleet is quiet" : "Connect your Claude Code sessions"}
      </h1>
      <p className="max-w-md text-sm text-ink-3">
        {pluginInstalled
          ? "Agents appear here as soon as a Claude Code session with the Korvane plugin starts, or when you start one."
          : "Korvane shows every Claude Code session that runs its plugin. Install it once and your sessions appear here."}
      </p>
      <PluginInstallPanel installed={pluginInstalled} className="mt-2 w-full max-w-md text-left" />
      <button
        type="button"
        onClick={onStart}
        className="mt-1 rounded-lg bg-brand-500 px-4 py-2 text-sm font-semibold text-white hover:bg-brand-600"
      >
        Start an agent
      </button>
    </div>
  );
}
