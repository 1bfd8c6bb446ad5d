// Views whose code (and its libraries) loads on first use, so the page starts
// without them: the terminal, the conversation, the costs page, the map, the
// dialogs, the palette and the views not drawn at start.
import { createElement, lazy, Suspense, useEffect, useState, type ComponentType, type ReactNode } from "react";

/**
 * A component drawn by `load()`'s component once its module has come; nothing
 * (or `fallback`) until then. The module is asked for on the first draw.
 */
export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): ComponentType<P> {
  const Loaded = lazy(() => load().then((component) => ({ default: component })));
  function LazyView(props: P) {
    return createElement(Suspense, { fallback }, createElement(Loaded, props));
  }
  return LazyView;
}

/**
 * True from the first time `shown` is; a lazy view that animates its own
 * closing is drawn from its first opening on, and not before.
 */
export function useShownOnce(shown: boolean): boolean {
  const [once, setOnce] = useState(shown);
  if (shown && !once) setOnce(true);
  return once || shown;
}

/**
 * A module asked for once, at the first draw of a component that uses the
 * returned hook. The hook gives the module once it has come, undefined while it
 * comes, and null if it failed to load.
 */
export function lazyModule<T>(load: () => Promise<T>): () => T | null | undefined {
  let got: T | null | undefined;
  let coming: Promise<T | null> | undefined;
  const ask = () =>
    (coming ??= load().then(
      (m) => (got = m),
      () => (got = null),
    ));
  return function useLazyModule() {
    if (got === undefined) void ask();
    const [module, setModule] = useState(got);
    useEffect(() => {
      let live = true;
      if (module === undefined) void ask().then((m) => live && setModule(() => m));
      return () => {
        live = false;
      };
    }, [module]);
    return module;
  };
}
