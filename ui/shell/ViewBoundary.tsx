// A fault inside one view (a pane tab, a navigation view, a dialog, a secondary
// window) stays inside it: the view shows what failed and offers to draw it
// again, the error goes to the core's log, and the rest of the window works on.
import { Component, Fragment, type ErrorInfo, type ReactNode } from "react";
import { reportPageError } from "./pageErrors";

interface Props {
  /** What the user calls the view, as in "The Conversation tab failed". */
  name: string;
  /** A change (another agent, another view) draws the view afresh. */
  resetKey?: string;
  /** Dialogs float above the window; their failure notice does too. */
  overlay?: boolean;
  children?: ReactNode;
}

interface State {
  error: Error | null;
  /** Bumped by Reload, so the view's components start over with fresh state. */
  attempt: number;
  resetKey?: string;
}

function asError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}

export class ViewBoundary extends Component<Props, State> {
  state: State = { error: null, attempt: 0, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: asError(error) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey === state.resetKey) return null;
    if (!state.error) return { resetKey: props.resetKey };
    return { resetKey: props.resetKey, error: null, attempt: state.attempt + 1 };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const e = asError(error);
    reportPageError("error", `${this.props.name} failed: ${e.message}\n${e.stack ?? ""}${info.componentStack ?? ""}`);
  }

  private reload = () => this.setState((s) => ({ error: null, attempt: s.attempt + 1 }));

  render() {
    const { error, attempt } = this.state;
    if (!error) return <Fragment key={attempt}>{this.props.children}</Fragment>;
    const notice = (
      <div
        role="alert"
        data-view-error={this.props.name}
        className="max-w-md space-y-2 rounded-lg border border-red-300 bg-canvas p-4 text-left text-sm shadow-lg dark:border-red-800"
      >
        <p className="font-semibold text-ink">{this.props.name} failed</p>
        <p className="text-ink-2">The rest of the window keeps working. Reload draws this part again.</p>
        <pre className="max-h-32 overflow-auto rounded bg-panel-2 p-2 font-mono text-xs whitespace-pre-wrap text-red-700 select-text dark:text-red-300">
          {error.message || String(error)}
        </pre>
        <button
          type="button"
          onClick={this.reload}
          className="rounded-md bg-brand-500 px-3 py-1 text-sm font-semibold text-white"
        >
          Reload
        </button>
      </div>
    );
    // A failed dialog's notice floats at the top and leaves the window usable.
    if (this.props.overlay) return <div className="fixed top-16 left-1/2 z-50 -translate-x-1/2">{notice}</div>;
    return <div className="grid h-full w-full place-items-center p-6">{notice}</div>;
  }
}
